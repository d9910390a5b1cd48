-- wrk script of scripts/load-test.sh: counts an answer as bad unless its status is 200 and its
-- body holds the marker text (the first script argument), and prints one summary line.
-- Usage: wrk ... -s check.lua URL -- MARKER [COOKIE]
local threads = {}

function setup(thread)
  table.insert(threads, thread)
end

function init(args)
  marker = args[1]
  bad = 0
  if args[2] and args[2] ~= "" then
    wrk.headers["Cookie"] = args[2]
  end
end

function response(status, headers, body)
  if status ~= 200 or not string.find(body, marker, 1, true) then
    bad = bad + 1
  end
end

function done(summary, latency, requests)
  local badAnswers = 0
  for _, t in ipairs(threads) do
    badAnswers = badAnswers + t:get("bad")
  end
  local e = summary.errors
  io.write(string.format(
    "RESULT requests=%d seconds=%.2f rps=%.1f p50_ms=%.3f p99_ms=%.3f bad=%d errors=%d\n",
    summary.requests, summary.duration / 1e6, summary.requests / (summary.duration / 1e6),
    latency:percentile(50) / 1000, latency:percentile(99) / 1000, badAnswers,
    e.connect + e.read + e.write + e.status + e.timeout))
end
