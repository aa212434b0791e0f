// SPDX-License-Identifier: MIT
// Fuzz target: a whole HTTP request, sent over loopback to an application server started in
// this process (its parser, router, cookies, forwarded headers, pages, internal and static
// files), and the answer read to its end. A crash anywhere in the server is a finding.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/web/AppForm.h"
#include "platform/web/Server.h"
#include "platform/web/ServerController.h"
#include "platform/web/ServerLog.h"
#include "platform/web/StdCtrls.h"

namespace fuzz {

// A page with a few controls for posts to land on.
class TRequestForm : public web::TIWAppForm {
  CMP_CLASS(TRequestForm, web::TIWAppForm)
 public:
  explicit TRequestForm(cmp::TComponent* AOwner) : TIWAppForm(AOwner) {
    auto* ed = new web::TIWEdit(this);
    ed->SetName("ed");
    auto* bt = new web::TIWButton(this);
    bt->SetName("bt");
    bt->SetOnClick([ed](cmp::TObject*) { ed->SetText(ed->GetText() + "!"); });
    auto* cb = new web::TIWCheckBox(this);
    cb->SetName("cb");
  }
};

CMP_REGISTER_CLASS(TRequestForm, b) { (void)b; }

struct TFuzzServer {
  explicit TFuzzServer(const char* forwardedHeader) {
    using namespace std::chrono_literals;
    web::log::Configure("/dev/null", "debug");  // every line formatted, none kept
    controller.SetPort(0);
    controller.SetBindAddress("127.0.0.1");
    controller.SetContentPath(KS_FUZZ_WWWROOT);
    controller.SetTrustedProxies("127.0.0.1");
    controller.SetForwardedHeader(forwardedHeader);
    controller.SetLog(web::loFile);
    controller.SetMaxSessions(256);
    server = std::make_unique<web::TIWServer>(controller);
    server->SetMainFormClass(&TRequestForm::StaticClass());
    server->SetSessionTimeout(1s);
    auto& o = server->HttpOptions();
    o.WorkerThreads = 2;
    o.IoThreads = 1;
    o.RequestTimeout = 500ms;
    server->Start();
    addr.sin_family = AF_INET;
    addr.sin_port = htons(server->Port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  web::TIWServerControllerBase controller{nullptr};
  std::unique_ptr<web::TIWServer> server;
  sockaddr_in addr{};
};

}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Two servers, one per forwarding header a proxy may write; the input's first byte picks.
  static fuzz::TFuzzServer xff("X-Forwarded-For"), fwd("Forwarded");
  fuzz::TFuzzServer& s = size > 0 && (data[0] & 1) ? xff : fwd;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  timeval tv{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&s.addr), sizeof s.addr) == 0) {
    size_t sent = 0;
    while (sent < size) {
      ssize_t n = send(fd, data + sent, size - sent, MSG_NOSIGNAL);
      if (n <= 0) break;  // the server refused the rest and closed
      sent += static_cast<size_t>(n);
    }
    // Nothing more comes: the server answers what it read, then closes.
    shutdown(fd, SHUT_WR);
    char buf[16384];
    while (recv(fd, buf, sizeof buf, 0) > 0) {
    }
  }
  close(fd);
  s.server->EndIdleSessions();
  return 0;
}
