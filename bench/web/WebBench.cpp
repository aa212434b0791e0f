// SPDX-License-Identifier: MIT
// Web layer benchmark programs (driven by ./run with wrk):
//   web_bench bare SIZE         a bare Beast handler answering every request with SIZE bytes
//   web_bench app SESSIONS FILE the web server with a 30-control form; writes SESSIONS lines
//                               "cookie body" to FILE for the load scripts, body being a
//                               key-up posted from the session's page, its value to append
//   web_bench idle N            N idle keep-alive sessions: memory per session and the time of
//                               a new request while they are open
//   web_bench render            the cost of one page request in-process, without HTTP, and of
//                               a page from kept HTML against the form rendered whole
//   web_bench keyup             an asynchronous key-up in-process at 30, 300 and 3,000 controls
// The servers print "PORT n" and "PAGE bytes", then serve until stdin closes.
#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <thread>

#include "platform/components/Cores.h"
#include "platform/web/AppForm.h"
#include "platform/web/Post.h"
#include "platform/web/Region.h"
#include "platform/web/Server.h"
#include "platform/web/ServerController.h"
#include "platform/web/SessionDriver.h"
#include "platform/web/StdCtrls.h"
#include "platform/web/tests/PageClient.h"

namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// Controls on the benchmark form: 30, or a multiple of 30 for the key-up by form size.
int gBenchControls = 30;

// The form of the benchmark: regions of 30 controls (labels, edits, buttons); in the first, an
// edit whose key-up enables a button.
class TBenchForm : public web::TIWAppForm {
  CMP_CLASS(TBenchForm, web::TIWAppForm)
 public:
  explicit TBenchForm(cmp::TComponent* owner) : TIWAppForm(owner) {
    SetTitle("Benchmark form");
    SetWidth(800);
    SetHeight(600);
    for (int r = 0; r * 30 < gBenchControls; ++r) AddRegion(r);
  }
  web::TIWEdit* edName = nullptr;
  web::TIWButton* btLogin = nullptr;

 private:
  void AddRegion(int r) {
    auto* region = new web::TIWRegion(this);
    std::string suffix = r == 0 ? std::string() : "_" + std::to_string(r);
    region->SetName("rgMain" + suffix);
    region->SetBounds(10, 10 + r * 520, 700, 500);
    region->GetBorderOptions()->SetWidth(1);
    int n = 1;
    auto place = [&](web::TIWControl* c, const std::string& name) {
      c->SetName(name + suffix);
      c->SetParent(region);
      c->SetBounds(10 + (n % 3) * 220, 10 + (n / 3) * 40, 200, 25);
      c->GetFont()->SetName("Tahoma");
      c->GetFont()->SetSize(10);
      ++n;
    };
    for (int i = 0; i < 10; ++i) {
      auto* l = new web::TIWLabel(this);
      place(l, "lb" + std::to_string(i));
      l->SetCaption("Label number " + std::to_string(i) + " & more");
    }
    for (int i = 0; i < 9; ++i) {
      auto* e = new web::TIWEdit(this);
      place(e, "ed" + std::to_string(i));
      e->SetText("value " + std::to_string(i));
    }
    auto* ed = new web::TIWEdit(this);
    place(ed, "edName");
    for (int i = 0; i < 8; ++i) {
      auto* b = new web::TIWButton(this);
      place(b, "bt" + std::to_string(i));
      b->SetCaption("Button " + std::to_string(i));
      b->SetOnClick([](cmp::TObject*) {});
    }
    auto* bt = new web::TIWButton(this);
    place(bt, "btLogin");
    bt->SetCaption("Login");
    bt->SetOnClick([](cmp::TObject*) {});
    if (r == 0) {
      edName = ed;
      btLogin = bt;
      edName->SetOnAsyncKeyUp([this](cmp::TObject*, cmp::TStringList*) {
        btLogin->SetEnabled(edName->GetText().size() % 2 == 1);
      });
    }
  }
};
CMP_REGISTER_CLASS(TBenchForm, b) {}

int Bare(size_t size) {
  net::io_context ioc;
  tcp::acceptor acc(ioc, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
  std::cout << "PORT " << acc.local_endpoint().port() << std::endl;
  std::string page(size, 'x');
  std::function<void()> accept;
  struct Conn : std::enable_shared_from_this<Conn> {
    beast::tcp_stream s;
    beast::flat_buffer buf;
    bhttp::request<bhttp::string_body> req;
    bhttp::response<bhttp::string_body> res;
    const std::string& page;
    Conn(tcp::socket sock, const std::string& p) : s(std::move(sock)), page(p) {}
    void Read() {
      req = {};
      bhttp::async_read(s, buf, req, [self = shared_from_this()](beast::error_code ec, size_t) {
        if (ec) return;
        self->res = {};
        self->res.result(200);
        self->res.version(11);
        self->res.set(bhttp::field::content_type, "text/html; charset=utf-8");
        self->res.body() = self->page;
        self->res.keep_alive(self->req.keep_alive());
        self->res.prepare_payload();
        bhttp::async_write(self->s, self->res, [self](beast::error_code ec2, size_t) {
          if (!ec2) self->Read();
        });
      });
    }
  };
  accept = [&] {
    acc.async_accept(net::make_strand(ioc), [&](beast::error_code ec, tcp::socket sock) {
      if (!ec) {
        sock.set_option(tcp::no_delay(true));
        std::make_shared<Conn>(std::move(sock), page)->Read();
      }
      accept();
    });
  };
  accept();
  // As many I/O threads as the web server uses by default (it counts the cores it may use).
  unsigned n = std::clamp(cmp::UsableCores() / 4, 1u, 4u);
  if (const char* io = getenv("KS_IO_THREADS")) n = static_cast<unsigned>(atoi(io));
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < n; ++i) threads.emplace_back([&] { ioc.run(); });
  std::cout << "THREADS " << n << std::endl;
  std::string line;
  std::getline(std::cin, line);
  ioc.stop();
  for (auto& t : threads) t.join();
  return 0;
}

// A key-up of the name posted from that page, its value still to come.
std::string KeyUpFrom(const std::string& html, std::string_view values = "") {
  return webtest::TPageFields::Of(html).Post("edName", web::wire::kKindKeyUp, values, true);
}

int App(int sessions, const std::string& file) {
  web::TIWServerControllerBase controller(nullptr);
  controller.SetPort(0);
  controller.SetMaxSessionsPerAddress(sessions + 1);  // every session comes from 127.0.0.1
  web::TIWServer server(controller);
  server.SetMainFormClass(&TBenchForm::StaticClass());
  if (const char* io = getenv("KS_IO_THREADS")) server.HttpOptions().IoThreads = atoi(io);
  if (const char* w = getenv("KS_WORKERS")) server.HttpOptions().WorkerThreads = atoi(w);
  server.Start();
  std::ofstream out(file);
  size_t pageSize = 0;
  for (int i = 0; i < sessions; ++i) {
    web::http::TRequest req;
    req.Method = "GET";
    req.Path = req.Target = "/";
    web::http::TResponse r = server.Handle(req);
    std::string cookie;
    for (auto& [k, v] : r.Headers)
      if (k == "Set-Cookie") cookie = v.substr(0, v.find(';'));
    out << cookie << " " << KeyUpFrom(r.Body) << "\n";
    pageSize = r.Body.size();
  }
  out.close();
  std::cout << "PORT " << server.Port() << "\nPAGE " << pageSize << "\nTHREADS "
            << server.HttpOptions().IoThreads << " " << server.HttpOptions().WorkerThreads
            << std::endl;
  std::string line;
  std::getline(std::cin, line);
  server.Stop();
  return 0;
}

long RssKiB() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, rss = 0;
  in >> pages >> rss;
  return rss * (sysconf(_SC_PAGESIZE) / 1024);
}

int Connect(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Sends a GET and reads the whole answer; false on failure.
bool Get(int fd) {
  const char req[] = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  if (send(fd, req, sizeof req - 1, MSG_NOSIGNAL) <= 0) return false;
  std::string buf;
  char c[65536];
  while (true) {
    ssize_t n = recv(fd, c, sizeof c, 0);
    if (n <= 0) return false;
    buf.append(c, static_cast<size_t>(n));
    size_t h = buf.find("\r\n\r\n");
    if (h == std::string::npos) continue;
    size_t cl = buf.find("Content-Length: ");
    size_t len = std::stoul(buf.substr(cl + 16));
    if (buf.size() >= h + 4 + len) return true;
  }
}

int Idle(int n) {
  web::TIWServerControllerBase controller(nullptr);
  controller.SetPort(0);
  controller.SetMaxSessionsPerAddress(n + 100);  // every session comes from 127.0.0.1
  web::TIWServer server(controller);
  server.SetMainFormClass(&TBenchForm::StaticClass());
  server.Start();
  // Warm up the allocator and the server's threads with one session.
  {
    int fd = Connect(server.Port());
    Get(fd);
    close(fd);
  }
  auto newRequestMs = [&] {
    std::vector<double> t;
    for (int i = 0; i < 21; ++i) {
      auto s = std::chrono::steady_clock::now();
      int fd = Connect(server.Port());
      Get(fd);
      t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s).count());
      close(fd);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
  };
  double before = newRequestMs();
  long rss0 = RssKiB();
  size_t sessions0 = server.SessionCount();
  std::vector<int> fds;
  for (int i = 0; i < n; ++i) {
    int fd = Connect(server.Port());
    if (fd < 0 || !Get(fd)) {
      std::cerr << "connection " << i << " failed\n";
      return 1;
    }
    fds.push_back(fd);  // kept open, idle
  }
  long rss1 = RssKiB();
  size_t made = server.SessionCount() - sessions0;
  double during = newRequestMs();
  std::cout << "idle_sessions " << made << "\n"
            << "memory_per_idle_session_kib " << (rss1 - rss0) / double(made) << "\n"
            << "new_request_ms_without_idle " << before << "\n"
            << "new_request_ms_with_idle " << during << "\n"
            << "new_request_ratio " << during / before << "\n";
  for (int fd : fds) close(fd);
  server.Stop();
  return 0;
}

// A session of the benchmark form at one size, and key-ups posted to it in-process.
struct TKeyUpBench {
  web::TIWServerControllerBase controller{nullptr};
  std::unique_ptr<web::TIWServer> server;
  std::vector<web::http::TRequest> posts;
  int n = 30;  // key-ups per timed run

  explicit TKeyUpBench(int controls) {
    gBenchControls = controls;
    controller.SetPort(0);  // started for its routes; the requests go to Handle directly
    server = std::make_unique<web::TIWServer>(controller);
    server->SetMainFormClass(&TBenchForm::StaticClass());
    server->Start();
    web::http::TRequest req;
    req.Method = "GET";
    req.Path = req.Target = "/";
    auto r = server->Handle(req);
    std::string cookie;
    for (auto& [k, v] : r.Headers)
      if (k == "Set-Cookie") cookie = v.substr(0, v.find(';'));
    web::http::TRequest post = req;
    post.Method = "POST";
    post.Headers.emplace_back("Cookie", cookie);
    post.Headers.emplace_back(web::wire::kHeaderAsync, "1");
    for (int i = 0; i < 3; ++i) {  // the button's state flips with the text's length
      post.Body = KeyUpFrom(r.Body, "edName=" + std::string(i, 'a'));
      posts.push_back(post);
    }
    // A timed run takes about a twentieth of a second, whatever one event costs.
    double each = Run();
    n = std::max(30, static_cast<int>(0.05 / (each * 1e-6)) / 3 * 3);
  }
  ~TKeyUpBench() { server->Stop(); }

  double Run() {
    auto s = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) server->Handle(posts[static_cast<size_t>(i % 3)]);
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - s).count() / n;
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "bare" && argc > 2) return Bare(std::stoul(argv[2]));
  if (mode == "app" && argc > 3) return App(std::stoi(argv[2]), argv[3]);
  if (mode == "idle" && argc > 2) return Idle(std::stoi(argv[2]));
  if (mode == "pool" && argc > 2) {
    // The HTTP layer with its worker hand-over and a fixed page: the cost of the layer alone.
    std::string page(std::stoul(argv[2]), 'x');
    web::http::TServerOptions o;
    if (const char* io = getenv("KS_IO_THREADS")) o.IoThreads = atoi(io);
    if (const char* w = getenv("KS_WORKERS")) o.WorkerThreads = atoi(w);
    web::http::TServer server(o, [&page](const web::http::TRequest&) {
      web::http::TResponse r;
      r.Body = page;
      return r;
    });
    server.Start();
    std::cout << "PORT " << server.Port() << std::endl;
    std::string line;
    std::getline(std::cin, line);
    return 0;
  }
  if (mode == "keyup") {
    // The in-process cost of one asynchronous key-up by form size, as ratios to 30 controls;
    // the sizes take turns, so a slower moment of the machine falls on all of them.
    std::vector<std::unique_ptr<TKeyUpBench>> benches;
    const int sizes[] = {30, 300, 3000};
    for (int controls : sizes) benches.push_back(std::make_unique<TKeyUpBench>(controls));
    std::vector<std::vector<double>> runs(benches.size());
    for (int round = 0; round < 21; ++round)
      for (size_t i = 0; i < benches.size(); ++i) runs[i].push_back(benches[i]->Run());
    double base = 0;
    for (size_t i = 0; i < benches.size(); ++i) {
      std::sort(runs[i].begin(), runs[i].end());
      double us = runs[i][runs[i].size() / 2];
      if (i == 0) base = us;
      std::cout << "keyup_us_" << sizes[i] << " " << us << "  ratio_to_30 " << us / base << std::endl;
    }
    return 0;
  }
  if (mode == "render") {
    web::TIWServerControllerBase controller(nullptr);
    controller.SetPort(0);  // started for its routes; the requests go to Handle directly
    web::TIWServer server(controller);
    server.SetMainFormClass(&TBenchForm::StaticClass());
    server.Start();
    web::http::TRequest req;
    req.Method = "GET";
    req.Path = req.Target = "/";
    auto r = server.Handle(req);
    std::string cookie;
    for (auto& [k, v] : r.Headers)
      if (k == "Set-Cookie") cookie = v.substr(0, v.find(';'));
    req.Headers.emplace_back("Cookie", cookie);
    const webtest::TPageFields page = webtest::TPageFields::Of(r.Body);
    auto s = std::chrono::steady_clock::now();
    int n = 20000;
    for (int i = 0; i < n; ++i) server.Handle(req);
    double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - s).count() / n;
    std::cout << "page_request_us " << us << "\n";
    web::http::TRequest post = req;
    post.Method = "POST";
    post.Headers.emplace_back(web::wire::kHeaderAsync, "1");
    s = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
      post.Body = page.Post("edName", web::wire::kKindKeyUp, "edName=" + std::string(i % 3, 'a'), true);
      server.Handle(post);
    }
    us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - s).count() / n;
    std::cout << "async_event_us " << us << "\n";
    server.Stop();
    // The page from what the controls kept, against the whole form rendered afresh (what a
    // changed form costs), in turns so that a slower moment of the machine falls on both.
    web::TSessionDriver session;
    (new TBenchForm(nullptr))->Show();
    web::TIWAppForm* form = session.ActiveForm();
    std::vector<double> kept, whole;
    size_t bytes = 0;
    for (int round = 0; round < 21; ++round) {
      auto t = std::chrono::steady_clock::now();
      for (int i = 0; i < 1000; ++i) bytes += session.App().RenderActivePage().size();
      kept.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t).count() / 1000);
      t = std::chrono::steady_clock::now();
      for (int i = 0; i < 1000; ++i) bytes += web::ToHtml(form->RenderBody()).size();
      whole.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t).count() / 1000);
    }
    std::sort(kept.begin(), kept.end());
    std::sort(whole.begin(), whole.end());
    std::cout << "kept_page_us " << kept[10] << "  whole_render_us " << whole[10] << "  ratio "
              << kept[10] / whole[10] << "  (" << bytes / 42000 << " bytes each)\n";
    return 0;
  }
  std::cerr << "usage: web_bench bare SIZE | app SESSIONS FILE | idle N | render | keyup\n";
  return 2;
}
