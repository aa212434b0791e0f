// SPDX-License-Identifier: MIT
#pragma once
// The server's logs: access (one line per request answered), error (what a request raised and
// where) and audit (security events a host reports). All three go to one destination with one
// level, each line tagged with its log's name. Lines never carry cookies, tokens, query strings
// or passwords; outside text is written with its control characters escaped.
#include <chrono>
#include <string>
#include <string_view>

namespace web::log {

// destination: a file (appended to) or empty for standard error. level: "debug", "info",
// "warning", "error" or "off". Raises cmp::Exception for an unknown level or a file that
// cannot be opened. Until called, lines go to standard error at "info".
void Configure(const std::string& destination, const std::string& level);
// Writes what is buffered (tests read the file while the server runs).
void Flush();

void SetAccessEnabled(bool on);
// One line per request, much as web servers' combined form: client, "METHOD path", status,
// bytes, duration, "referer", "user agent" ("-" when not sent).
void Access(const std::string& client, const std::string& method, const std::string& path,
            int status, size_t bytes, std::chrono::microseconds duration,
            const std::string& referer = "", const std::string& userAgent = "");
void Error(const std::string& text);
// As Error, for a fault that may come with every request (a database that is down): the first
// line of a key is written at once, later ones within the repeat interval are only counted,
// and at the interval's end one line gives the first one's text and the count ("... (repeated
// 41 times in 10 s)"). Keys beyond a few thousand per interval are written as plain lines.
void Error(const std::string& text, const std::string& repeatKey);
// Default 10 s; tests shorten it.
void SetRepeatInterval(std::chrono::milliseconds interval);
void Warning(const std::string& text);
// Audit lines are built by their callers with every outside value (a name, a path) given as
// Quoted(value); what is left unquoted has its control characters escaped.
void Audit(const std::string& text);
// Outside text as one field of a line: in double quotes, with backslashes and double quotes
// escaped (\\, \"), and control, bidirectional and non-UTF-8 bytes as \xHH or \uHHHH, so a
// field can neither end early nor start a line: a grep for `login accepted: "admin"` matches
// no refused login of any name.
std::string Quoted(std::string_view text);
// The server's own life: started, log reopened, stopping, stopped.
void Server(const std::string& text);
// Opens the log file again under its name (after logrotate moved it away); standard error
// stays as it is. Raises cmp::Exception when the file cannot be opened; the old one stays.
void Reopen();

}  // namespace web::log
