#pragma once
// The HTTP layer: asynchronous I/O on a few threads, handlers on a bounded pool of worker
// threads (they block on databases and password hashing). The rest of the web layer sees only
// these types.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web::http {

using THeaders = std::vector<std::pair<std::string, std::string>>;

struct TRequest {
  std::string Method;  // upper case as sent
  std::string Target;  // path and query as sent
  std::string Path;    // the target before '?', not decoded
  std::string Query;   // after '?', not decoded
  THeaders Headers;
  std::string Body;
  std::string RemoteAddress;

  // The first header of that name (ignoring case), or empty.
  std::string_view Header(std::string_view name) const;
  // The value of a cookie in the Cookie header, or empty.
  std::string Cookie(std::string_view name) const;
};

struct TResponse {
  int Status = 200;
  std::string ContentType = "text/html; charset=utf-8";
  THeaders Headers;
  std::string Body;
  bool Close = false;  // close the connection after this answer

  static TResponse Text(int status, std::string body);
  static TResponse Redirect(std::string location);
};

using THandler = std::function<TResponse(const TRequest&)>;

struct TServerOptions {
  std::string Address = "127.0.0.1";
  uint16_t Port = 0;  // 0: any free port
  int IoThreads = 2;
  int WorkerThreads = 16;
  size_t MaxQueuedRequests = 4096;  // beyond this, 503
  size_t MaxHeaderSize = 16 * 1024;
  size_t MaxBodySize = 1024 * 1024;
  // A started request must be read whole within this; a client that trickles is cut off.
  std::chrono::milliseconds RequestTimeout{10000};
  // How long an idle keep-alive connection may wait for its next request.
  std::chrono::milliseconds KeepAliveTimeout{120000};
};

class TServer {
 public:
  TServer(TServerOptions options, THandler handler);
  ~TServer();  // stops
  TServer(const TServer&) = delete;
  TServer& operator=(const TServer&) = delete;

  // Binds and starts serving; raises std::runtime_error (with the system's message) when the
  // address cannot be bound.
  void Start();
  // The bound port (useful with Port 0).
  uint16_t Port() const;
  // Stops accepting, lets running and queued requests finish and answer, then closes every
  // connection. Safe to call twice.
  void Stop();

  size_t OpenConnections() const;

  struct Impl;  // defined with the connections, in the source file

 private:
  std::unique_ptr<Impl> FImpl;
};

// Percent-decoding of a form or query component ('+' is a blank). False on a malformed escape.
bool UrlDecode(std::string_view in, std::string& out);
// Splits "a=1&b=2" into decoded pairs; false on a malformed escape.
bool ParseUrlEncoded(std::string_view body, std::vector<std::pair<std::string, std::string>>& out);
std::string UrlEncode(std::string_view s);

}  // namespace web::http
