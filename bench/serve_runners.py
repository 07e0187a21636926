#!/usr/bin/env python3
"""Serves a runner list just under the 4 MiB limit, a monitoring answer just under 16 MiB and one
small runner (the fixed cost of a command) on 127.0.0.1, for bench/runner_list.sh. Prints the
port on the first line of standard output, then the two body sizes, and serves until killed.

Usage: serve_runners.py [runner count] [monitored runner count]
"""
import json
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit, parse_qs

LIST_LIMIT = 4 * 1024 * 1024
MONITORING_LIMIT = 16 * 1024 * 1024


def runner(i):
    return {
        "runnerId": str(1000 + i),
        "productId": str(i % 40 + 1),
        "name": f"ci-runner-{i:05d}-europe-build-pool",
        "cpus": 4,
        "memory": 8192,
        "disk": 160,
        "concurrency": 4,
        "executor": "docker",
        "ipv4": f"10.{i // 65536 % 256}.{i // 256 % 256}.{i % 256}",
        "ipv6": f"2001:db8::{i:x}",
        "state": ["READY", "PAUSED", "CREATING", "RUNNING"][i % 4],
        "stateDescription": "runner is registered and accepting jobs",
        "duplicatable": True,
        "locationCountry": "DE",
        "locationCity": "Falkenstein",
        "gitlabHost": "https://gitlab.example.com",
        "cpuArchitecture": "x86",
        "sshKeyIds": [str(100 + k) for k in range(4)],
        "labels": [f"team-{i % 17}", "docker", "linux", "amd64", f"pool-{i % 5}", "cache", "large"],
        "monitoringEnabled": i % 3 != 0,
        "metricsConnectionId": str(i % 7 + 1),
        "metricsConnectionName": f"grafana-cloud-{i % 7}",
        "metricsStatus": {"status": "OK", "reportedAt": "2026-01-02T00:00:00Z"},
        "monthlyPrice": {"amount": "12.49", "currency": "EUR", "period": "month", "tax": "excluded"},
        "cacheId": str(i % 3 + 1),
        "cacheName": f"s3-cache-{i % 3}",
        "platform": "GITLAB",
        "watchdog": {"enabled": True, "timeoutMinutes": 30, "restarts": i % 4,
                     "lastRestartAt": "2026-01-01T12:00:00Z", "lastRestartResult": "SUCCEEDED",
                     "disabledReason": None},
    }


def runner_list(count):
    runners = [runner(i) for i in range(count)]
    body = json.dumps(runners, separators=(",", ":"))
    # More labels per runner, so the answer ends just under the limit.
    spare = LIST_LIMIT - 4096 - len(body)
    if spare > 0:
        extra = spare // count // len(',"label-0000"')
        for r in runners:
            r["labels"] += [f"label-{k:04d}" for k in range(extra)]
        body = json.dumps(runners, separators=(",", ":"))
    return body.encode()


def bucket(t, k):
    return {
        "at": f"2026-01-01T{t // 3600 % 24:02d}:{t // 60 % 60:02d}:00Z",
        "generation": 3, "count": 10, "cpuAverage": 12.5 + k % 50, "cpuPeak": 80.25,
        "memoryAverage": 3_000_000_000 + k, "memoryPeak": 4_000_000_000,
        "swapAverage": 0, "swapPeak": 1048576, "jobsAverage": 1.5, "jobsPeak": 4, "jobsSamples": 10,
        "disks": [{"id": "sda1", "device": "/dev/sda1", "mount": "/", "count": 10,
                   "total": 160_000_000_000, "usedAverage": 40_000_000_000, "usedPeak": 41_000_000_000,
                   "availableAverage": 120_000_000_000}],
    }


def monitoring(count, runner_count, range_):
    buckets = 288  # 24 hours of 5-minute buckets
    entries = []
    for i in range(count):
        entries.append({
            "runnerId": str(1000 + i * max(runner_count // max(count, 1), 1)),
            "latest": {"receivedAt": "2026-01-02T00:00:00Z", "cpu": 12.5, "memoryUsed": 3_000_000_000,
                       "memoryTotal": 8_000_000_000, "swapUsed": 0, "swapTotal": 2_000_000_000,
                       "jobsRunning": 2, "cpuLogical": 4, "cpuCores": 4, "agentVersion": "1.4.2",
                       "disks": [{"id": "sda1", "device": "/dev/sda1", "mount": "/", "total": 160_000_000_000,
                                  "used": 40_000_000_000, "available": 120_000_000_000}]},
            "history": [bucket(k * 300, k) for k in range(buckets)],
        })
    doc = {"range": range_, "from": "2026-01-01T00:00:00Z", "to": "2026-01-02T00:00:00Z",
           "bucketSeconds": 300, "availableRanges": ["1h", "24h", "7d"], "runners": entries}
    return json.dumps(doc, separators=(",", ":")).encode()


def fit_monitoring(runner_count, wanted):
    """The largest entry count (up to `wanted`) whose answer stays under the limit."""
    one = len(monitoring(1, runner_count, "24h"))
    two = len(monitoring(2, runner_count, "24h"))
    per, overhead = two - one, 2 * one - two
    count = max(1, min(wanted, (MONITORING_LIMIT - 4096 - overhead) // per))
    return count, monitoring(count, runner_count, "24h")


def main():
    runner_count = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    monitored = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    listing = runner_list(runner_count)
    single = json.dumps(runner(0), separators=(",", ":")).encode()
    monitored, metrics = fit_monitoring(runner_count, monitored)

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            url = urlsplit(self.path)
            if url.path == "/rest/runner":
                self.answer(listing)
            elif url.path == "/rest/runner/1000":
                self.answer(single)
            elif url.path == "/rest/runner/monitoring" and parse_qs(url.query).get("range") == ["24h"]:
                self.answer(metrics)
            else:
                self.answer(b'{"title":"not found"}', 404)

        def answer(self, body, status=200):
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    print(f"runner list: {runner_count} runners, {len(listing)} bytes", flush=True)
    print(f"monitoring: {monitored} runners x 288 buckets, {len(metrics)} bytes", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
