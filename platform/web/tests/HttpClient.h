// SPDX-License-Identifier: MIT
#pragma once
// A small blocking HTTP/1.1 client on a loopback socket, for the protocol tests: it sends exactly
// the bytes it is given, so tests can also send malformed or trickled requests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace webtest {

// The output of a shell command (the test's own fixed text).
inline std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Writes a self-signed certificate for 127.0.0.1 and its key; the status of openssl (0: done).
inline int MakeTestCertificate(const std::string& cert, const std::string& key) {
  return std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                      "-addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert +
                      " >/dev/null 2>&1").c_str());
}

// A loopback port free at the moment of asking; with keepOpen, the port stays bound and
// listening on the returned descriptor (to hold it taken).
inline uint16_t FreePort(int* keepOpen = nullptr) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  if (keepOpen) {
    listen(fd, 1);
    *keepOpen = fd;
  } else {
    close(fd);
  }
  return ntohs(a.sin_port);
}

struct THttpReply {
  int status = 0;
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string body;
  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

class THttpClient {
 public:
  // source: the loopback address to connect from ("127.0.0.2"), to stand for another client.
  explicit THttpClient(uint16_t port, const char* source = nullptr) : FPort(port), FSource(source) {
    Connect();
  }
  ~THttpClient() { Close(); }

  void Connect() {
    Close();
    FFd = socket(AF_INET, SOCK_STREAM, 0);
    if (FSource) {
      sockaddr_in from{};
      from.sin_family = AF_INET;
      inet_pton(AF_INET, FSource, &from.sin_addr);
      if (bind(FFd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)
        throw std::runtime_error("bind to the source address failed");
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(FPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      throw std::runtime_error("connect failed");
    int one = 1;
    setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    FBuf.clear();
  }
  void Close() {
    if (FFd >= 0) close(FFd);
    FFd = -1;
  }

  void SendRaw(const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
      ssize_t n = send(FFd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send failed");
      off += static_cast<size_t>(n);
    }
  }

  // Reads one response; nullopt when the server closed the connection first.
  std::optional<THttpReply> Read(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    THttpReply r;
    size_t headerEnd;
    while ((headerEnd = FBuf.find("\r\n\r\n")) == std::string::npos)
      if (!Fill(timeout)) return std::nullopt;
    std::string head = FBuf.substr(0, headerEnd);
    FBuf.erase(0, headerEnd + 4);
    size_t lineEnd = head.find("\r\n");
    std::string status = head.substr(0, lineEnd);
    r.status = std::stoi(status.substr(9, 3));
    size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
      size_t e = head.find("\r\n", pos);
      if (e == std::string::npos) e = head.size();
      std::string line = head.substr(pos, e - pos);
      size_t colon = line.find(':');
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(tolower(c));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value[0] == ' ') value.erase(0, 1);
      r.headers.emplace(name, value);
      pos = e + 2;
    }
    size_t len = r.Header("content-length").empty() ? 0 : std::stoul(r.Header("content-length"));
    while (FBuf.size() < len)
      if (!Fill(timeout)) return std::nullopt;
    r.body = FBuf.substr(0, len);
    FBuf.erase(0, len);
    return r;
  }

  // Whether the server closed the connection within the timeout.
  bool ClosedWithin(std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{FFd, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        char c[512];
        ssize_t n = recv(FFd, c, sizeof c, 0);
        if (n <= 0) return true;
        FBuf.append(c, static_cast<size_t>(n));
      }
    }
    return false;
  }

  // Whether the server has closed the connection by now (what it sent first is kept).
  bool ClosedNow() {
    for (;;) {
      pollfd p{FFd, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) return false;
      char c[512];
      ssize_t n = recv(FFd, c, sizeof c, 0);
      if (n <= 0) return true;
      FBuf.append(c, static_cast<size_t>(n));
    }
  }

  THttpReply Request(const std::string& method, const std::string& target,
                     const std::string& body = "", const std::string& extraHeaders = "") {
    std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!cookie.empty()) req += "Cookie: " + cookie + "\r\n";
    req += extraHeaders;
    if (method == "POST")
      req += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
             std::to_string(body.size()) + "\r\n";
    req += "\r\n" + body;
    SendRaw(req);
    auto r = Read();
    if (!r) throw std::runtime_error("no answer to " + method + " " + target);
    std::string set = r->Header("set-cookie");
    if (!set.empty()) cookie = set.substr(0, set.find(';'));
    return *r;
  }

  std::string cookie;  // "NAME=value", kept from Set-Cookie

 private:
  bool Fill(std::chrono::milliseconds timeout) {
    pollfd p{FFd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char c[16384];
    ssize_t n = recv(FFd, c, sizeof c, 0);
    if (n <= 0) return false;
    FBuf.append(c, static_cast<size_t>(n));
    return true;
  }

  uint16_t FPort;
  const char* FSource;
  int FFd = -1;
  std::string FBuf;
};

}  // namespace webtest
