// SPDX-License-Identifier: MIT
// The only source file that sees Boost.Beast.
#include "platform/web/HttpConnection.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <array>
#include <optional>
#include <string>

#include "platform/components/Mutex.h"
#include "platform/web/ConnectionSet.h"
#include "platform/web/ResponseWriter.h"
#include "platform/web/WorkerPool.h"

namespace web::http {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

using TTlsStream = beast::ssl_stream<beast::tcp_stream>;

// The connection's executor (a strand, or the one I/O thread) runs reading and the closing that
// Stop asks for; a worker writes its answer on its own thread. FMu is held wherever the two may
// meet: while a worker writes, while anyone closes, and while the next read is started. Stream
// is a plain TCP stream or a TLS stream over one.
template <class Stream>
class TStreamConnection final : public TConnection,
                                public std::enable_shared_from_this<TStreamConnection<Stream>> {
  static constexpr bool kTls = std::is_same_v<Stream, TTlsStream>;

 public:
  template <class... TlsContext>
  TStreamConnection(tcp::socket socket, std::string remote, TConnectionContext& context,
                    TlsContext&... tls)
      : FStream(std::move(socket), tls...), FCtx(context), FRemote(std::move(remote)) {}
  ~TStreamConnection() override { FCtx.Connections.Remove(this); }

  // Not admitted: a short plain answer, when the socket takes it at once, then the close.
  void Refuse() {
    beast::error_code ec;
    auto& sock = Tcp().socket();
    if constexpr (!kTls) {
      static const std::string kBusy = [] {
        const std::string text = "Service Unavailable: too many connections";
        return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
               "Content-Length: " + std::to_string(text.size()) +
               "\r\nConnection: close\r\nRetry-After: 1\r\n\r\n" + text;
      }();
      sock.non_blocking(true, ec);
      if (!ec) sock.write_some(net::buffer(kBusy), ec);
    }
    sock.shutdown(tcp::socket::shutdown_send, ec);
    sock.close(ec);
  }

  void Begin() {
    beast::error_code ec;
    Tcp().socket().set_option(tcp::no_delay(true), ec);
    if constexpr (kTls) {
      // The handshake is part of reading the first request: same deadline.
      Tcp().expires_after(FCtx.Options.RequestTimeout);
      FStream.async_handshake(net::ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code hec) {
                                if (hec) return self->Close();
                                cmp::TMutexLock lock(self->FMu);
                                self->WaitRequest();
                              });
    } else {
      net::dispatch(FStream.get_executor(), [self = this->shared_from_this()] {
        cmp::TMutexLock lock(self->FMu);
        self->WaitRequest();
      });
    }
  }

  void PostCloseIfIdle() override {
    net::post(FStream.get_executor(), [self = this->shared_from_this()] {
      TStreamConnection& c = *self;
      cmp::TMutexLock lock(c.FMu);
      if (!c.FBusy) c.CloseLocked();
    });
  }

  void PostEvict() override {
    net::post(FStream.get_executor(), [self = this->shared_from_this()] {
      TStreamConnection& c = *self;
      cmp::TMutexLock lock(c.FMu);
      c.FEvict = true;  // a busy one closes in WaitRequest, after its answer
      if (!c.FBusy) c.CloseLocked();
    });
  }

 private:
  void WaitRequest() CMP_REQUIRES(FMu) {
    if (FCtx.Stopping || FEvict) return CloseLocked();
    MarkIdle();
    FParser.emplace();
    FParser->header_limit(static_cast<std::uint32_t>(FCtx.Options.MaxHeaderSize));
    FParser->body_limit(FCtx.Options.MaxBodySize);
    if (FBuffer.size() > 0) return ReadRequest();  // pipelined
    FBuffer.shrink_to_fit();  // an idle connection keeps no buffer
    Tcp().expires_after(FCtx.Options.KeepAliveTimeout);
    FStream.async_read_some(FBuffer.prepare(1024),
                            [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                              if (ec) return self->Close();
                              self->FBuffer.commit(n);
                              if constexpr (kTls)  // kept on the composed read
                                self->ReadRequest();
                              else
                                self->ParseRead();
                            });
  }

  // The usual request arrives in one piece: parsed here, it goes to a worker at once, where a
  // read of the rest would first post its completion back to the I/O queue.
  void ParseRead() {
    FReadStart = std::chrono::steady_clock::now();
    FParser->eager(true);
    beast::error_code ec;
    while (FBuffer.size() > 0 && !FParser->is_done()) {
      size_t used = FParser->put(FBuffer.data(), ec);
      FBuffer.consume(used);
      if (ec || used == 0) break;
    }
    if (ec == bhttp::error::need_more) ec = {};
    if (ec || FParser->is_done()) return OnRead(ec);
    ReadRequest();
  }

  void ReadRequest() {
    FReadStart = std::chrono::steady_clock::now();
    Tcp().expires_after(FCtx.Options.RequestTimeout);
    bhttp::async_read(FStream, FBuffer, *FParser,
                      [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                        self->OnRead(ec);
                      });
  }

  void OnRead(beast::error_code ec) CMP_EXCLUDES(FMu) {
    if (ec == bhttp::error::end_of_stream || ec == net::error::eof ||
        ec == net::error::operation_aborted || ec == net::error::connection_reset)
      return Close();
    if (ec == beast::error::timeout) return Close();
    if (ec == bhttp::error::header_limit) return Fail(431, "Request header too large");
    if (ec == bhttp::error::body_limit) return Fail(413, "Request body too large");
    if (ec) return Fail(400, "Malformed request");

    auto& msg = FParser->get();
    TRequest req;
    req.Method = std::string(msg.method_string());
    req.Target = std::string(msg.target());
    auto q = req.Target.find('?');
    req.Path = req.Target.substr(0, q);
    if (q != std::string::npos) req.Query = req.Target.substr(q + 1);
    for (const auto& f : msg)
      req.Headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    req.Body = std::move(msg.body());
    req.RemoteAddress = FRemote;
    req.Secure = kTls;
    FKeepAlive = msg.keep_alive();
    FHead = msg.method() == bhttp::verb::head;
    FVersion = msg.version();
    SetBusy();
    Tcp().expires_never();

    bool queued = FCtx.Pool.Submit([self = this->shared_from_this(), req = std::move(req)]() mutable {
      TResponse res;
      try {
        res = self->FCtx.Handler(req);
      } catch (const std::exception& e) {
        res = TResponse::Text(500, std::string("Internal error: ") + e.what());
      } catch (...) {
        res = TResponse::Text(500, "Internal error");
      }
      self->Answer(std::move(res));
    });
    if (!queued) {
      TResponse busy = TResponse::Text(503, "The server is busy; try again shortly");
      ReportOwnAnswer(busy);
      Answer(busy);
    }
  }

  void Fail(int status, const char* text) CMP_EXCLUDES(FMu) {
    FKeepAlive = false;
    FHead = false;
    SetBusy();
    TResponse r = TResponse::Text(status, std::string(ReasonPhrase(status)) + ": " + text);
    r.Close = true;
    ReportOwnAnswer(r);
    Answer(std::move(r));
  }

  // What the parser holds of the request (the body is never kept), for the server's log.
  void ReportOwnAnswer(const TResponse& r) {
    if (!FCtx.Options.OwnAnswerLog) return;
    TRequest head;
    // The request line is stored whole or not at all; the headers as far as they were read.
    if (FParser) {
      const auto& msg = FParser->get();
      head.Method = std::string(msg.method_string());
      head.Target = std::string(msg.target());
      head.Path = head.Target.substr(0, head.Target.find('?'));
      for (const auto& f : msg)
        head.Headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    }
    head.RemoteAddress = FRemote;
    head.Secure = kTls;
    FCtx.Options.OwnAnswerLog(head, r,
                              std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::steady_clock::now() - FReadStart));
  }

  void SetBusy() CMP_EXCLUDES(FMu) {
    cmp::TMutexLock lock(FMu);
    FBusy = true;
    MarkBusy();
  }

  // Runs on the worker that made the answer (or on the strand for the layer's own errors). No
  // operation is pending on the socket then, so it writes what the socket takes at once and,
  // when that is all of it, starts waiting for the next request itself: the usual answer costs
  // no hand-over back to an I/O thread. The rest of a large answer goes to the I/O thread; a
  // worker never waits for a slow reader.
  void Answer(TResponse r) CMP_EXCLUDES(FMu) {
    bool keep = FKeepAlive && !r.Close && !FCtx.Stopping;
    // The head and the body go out as two buffers of one write: the body is not copied.
    struct TOut {
      std::string Head;
      std::string Body;
      size_t Size() const { return Head.size() + Body.size(); }
      std::array<net::const_buffer, 2> From(size_t done) const {
        if (done >= Head.size()) return {net::buffer(Body.data() + (done - Head.size()), Body.size() - (done - Head.size())), net::const_buffer()};
        return {net::buffer(Head.data() + done, Head.size() - done), net::buffer(Body)};
      }
    };
    TOut out{WriteResponseHead(r, {FHead, keep, FVersion}), FHead ? std::string() : std::move(r.Body)};

    cmp::TMutexLock lock(FMu);
    size_t done = 0;
    beast::error_code ec;
    // A TLS record cannot be written past the TLS stream; that answer goes to the I/O thread.
    if (!FClosed && !kTls) {
      auto& sock = Tcp().socket();
      sock.non_blocking(true, ec);
      while (!ec && done < out.Size()) done += sock.write_some(out.From(done), ec);
    }
    if (ec && ec != net::error::would_block && ec != net::error::try_again) {
      FBusy = false;
      return CloseLocked();
    }
    if (done == out.Size()) {
      FBusy = false;
      if (!keep || FCtx.Stopping) return CloseLocked();
      return WaitRequest();
    }
    lock.Unlock();
    auto rest = std::make_shared<TOut>(std::move(out));
    if constexpr (kTls) {
      // One buffer: the TLS stream writes a record per buffer.
      rest->Head += rest->Body;
      rest->Body.clear();
    }
    net::post(FStream.get_executor(), [self = this->shared_from_this(), rest, done, keep] {
      self->Tcp().expires_after(self->FCtx.Options.RequestTimeout);
      net::async_write(self->FStream, rest->From(done),
                       [self, rest, keep](beast::error_code ec2, std::size_t) {
                         TStreamConnection& c = *self;
                         cmp::TMutexLock lock2(c.FMu);
                         c.FBusy = false;
                         if (ec2 || !keep || c.FCtx.Stopping) return c.CloseLocked();
                         c.WaitRequest();
                       });
    });
  }

  void Close() CMP_EXCLUDES(FMu) {
    cmp::TMutexLock lock(FMu);
    CloseLocked();
  }

  void CloseLocked() CMP_REQUIRES(FMu) {
    FClosed = true;
    beast::error_code ec;
    Tcp().socket().shutdown(tcp::socket::shutdown_send, ec);
    Tcp().close();
  }

  beast::tcp_stream& Tcp() { return beast::get_lowest_layer(FStream); }

  Stream FStream;
  beast::flat_buffer FBuffer;
  std::optional<bhttp::request_parser<bhttp::string_body>> FParser;
  TConnectionContext& FCtx;
  std::string FRemote;
  std::chrono::steady_clock::time_point FReadStart;  // of the request being read
  // Of the request being answered; set on the strand before the worker gets it.
  bool FKeepAlive = false;
  bool FHead = false;
  unsigned FVersion = 11;
  cmp::TMutex FMu;
  bool FBusy CMP_GUARDED_BY(FMu) = false;  // a request is being answered
  bool FClosed CMP_GUARDED_BY(FMu) = false;
  bool FEvict CMP_GUARDED_BY(FMu) = false;  // the set wants the room: close when idle
};

template <class C, class... TlsContext>
void Launch(tcp::socket socket, TConnectionContext& context, TlsContext&... tls) {
  beast::error_code ec;
  auto ep = socket.remote_endpoint(ec);
  std::string remote = ec ? std::string() : ep.address().to_string();
  auto c = std::make_shared<C>(std::move(socket), remote, context, tls...);
  if (!context.Connections.Add(c, remote)) return c->Refuse();
  c->Begin();
}

}  // namespace

void TConnection::Start(tcp::socket socket, TConnectionContext& context) {
  if (context.Tls)
    return Launch<TStreamConnection<TTlsStream>>(std::move(socket), context, *context.Tls);
  Launch<TStreamConnection<beast::tcp_stream>>(std::move(socket), context);
}

}  // namespace web::http
