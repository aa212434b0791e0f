-- SPDX-License-Identifier: MIT
-- wrk script: rotates through the benchmark's sessions; EVENT=async posts a key-up instead of
-- reading the page.
local sessions = {}
for line in io.lines(os.getenv("KS_SESSIONS")) do
  -- The cookie, and a key-up posted from the session's page but for its value.
  local cookie, keyup = line:match("(%S+) (%S+)")
  sessions[#sessions + 1] = { cookie = cookie, keyup = keyup }
end
local async = os.getenv("KS_EVENT") == "async"
local i = 0
local counter = 0

function setup(thread)
  thread:set("offset", counter * 97)
  counter = counter + 1
end

function init()
  i = offset or 0
end

function request()
  i = i + 1
  local s = sessions[(i % #sessions) + 1]
  if async then
    local body = s.keyup .. "&edName=" .. string.rep("a", i % 3)
    return wrk.format("POST", "/", { ["Cookie"] = s.cookie, ["X-KS-Async"] = "1",
      ["Content-Type"] = "application/x-www-form-urlencoded" }, body)
  end
  return wrk.format("GET", "/", { ["Cookie"] = s.cookie })
end
