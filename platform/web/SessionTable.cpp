#include "platform/web/SessionTable.h"

#include <algorithm>

#include "platform/web/AppForm.h"

namespace web {

namespace {

bool ValidSessionId(std::string_view id) {
  if (id.size() != 32) return false;
  return std::all_of(id.begin(), id.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

void EndSession(TSession& s) {
  s.Ended = true;
  TSessionScope scope(&s.App);
  s.App.SetData(nullptr);
  std::vector<TIWAppForm*> forms = s.App.Forms();
  for (auto it = forms.rbegin(); it != forms.rend(); ++it) delete *it;
}

std::shared_ptr<TSession> TSessionTable::Find(std::string_view id) const {
  if (!ValidSessionId(id)) return nullptr;
  cmp::TMutexLock lock(FMu);
  auto it = FSessions.find(std::string(id));
  return it == FSessions.end() ? nullptr : it->second;
}

size_t TSessionTable::Size() const {
  cmp::TMutexLock lock(FMu);
  return FSessions.size();
}

void TSessionTable::Add(std::shared_ptr<TSession> s) {
  cmp::TMutexLock lock(FMu);
  FSessions[s->Id] = std::move(s);
}

void TSessionTable::Forget(const TSession& s) {
  cmp::TMutexLock lock(FMu);
  auto it = FSessions.find(s.Id);
  if (it != FSessions.end() && it->second.get() == &s) FSessions.erase(it);
}

std::vector<std::shared_ptr<TSession>> TSessionTable::Snapshot() const {
  std::vector<std::shared_ptr<TSession>> out;
  cmp::TMutexLock lock(FMu);
  out.reserve(FSessions.size());
  for (const auto& [id, s] : FSessions) out.push_back(s);
  return out;
}

void TSessionTable::EndIdle(std::chrono::milliseconds timeout) {
  auto now = std::chrono::steady_clock::now();
  for (auto& s : Snapshot()) {
    if (!s->Turn.TryLock()) continue;  // serving a request: not idle
    cmp::TMutexLock turn(s->Turn, std::adopt_lock);
    if (s->Ended || now - s->App.LastAccess() < timeout) continue;
    Forget(*s);
    EndSession(*s);
  }
}

void TSessionTable::EndAll() {
  std::vector<std::shared_ptr<TSession>> all;
  {
    cmp::TMutexLock lock(FMu);
    for (auto& [id, s] : FSessions) all.push_back(std::move(s));
    FSessions.clear();
  }
  for (auto& s : all) {
    cmp::TMutexLock turn(s->Turn);
    if (!s->Ended) EndSession(*s);
  }
}

void TSessionReaper::Start(TSessionTable& table, std::chrono::milliseconds timeout) {
  {
    cmp::TMutexLock lock(FMu);
    FStop = false;
  }
  auto every = std::clamp<std::chrono::milliseconds>(timeout / 4, std::chrono::milliseconds(20),
                                                     std::chrono::milliseconds(5000));
  FThread = std::thread([this, &table, timeout, every] {
    cmp::TMutexLock lock(FMu);
    while (!FStop) {
      lock.WaitFor(FCv, every);
      if (FStop) break;
      lock.Unlock();
      table.EndIdle(timeout);
      lock.Lock();
    }
  });
}

void TSessionReaper::Stop() {
  {
    cmp::TMutexLock lock(FMu);
    FStop = true;
  }
  FCv.notify_all();
  if (FThread.joinable()) FThread.join();
}

}  // namespace web
