-- wrk script: rotates through the benchmark's sessions; EVENT=async posts a key-up instead of
-- reading the page.
local sessions = {}
for line in io.lines(os.getenv("KS_SESSIONS")) do
  local cookie, token = line:match("(%S+) (%S+)")
  sessions[#sessions + 1] = { cookie = cookie, token = token }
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
    local body = "%24token=" .. s.token .. "&%24event=edName&%24kind=keyup&%24async=1&edName=" .. string.rep("a", i % 3)
    return wrk.format("POST", "/", { ["Cookie"] = s.cookie, ["X-KS-Async"] = "1",
      ["Content-Type"] = "application/x-www-form-urlencoded" }, body)
  end
  return wrk.format("GET", "/", { ["Cookie"] = s.cookie })
end
