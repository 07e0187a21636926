// The record layer alone, on the 4 MiB runner list of bench/serve_runners.py: reading the answer
// into a document, decoding it into 2,000 SafeRunner records, the heap that takes besides the
// body, and writing the records back through the json::Value tree or straight to text.
// Usage: records <answer file>   (built and run by bench/records.sh)
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "commands/runner/runner_records.h"

using namespace vantrel;
using commands::runner::kSafeRunnerFields;
using commands::runner::runnerListFromWire;

namespace {

std::size_t heap() {
  const auto m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

double since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ifstream file(argv[1], std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  const std::string body = text.str();

  const std::size_t start = heap();
  auto doc = json::Document::parse(std::string(body));
  const std::size_t withDocument = heap() - body.size();
  auto runners = runnerListFromWire(doc->root());
  if (!runners) return 1;
  std::printf("%zu runners in %zu bytes; heap besides the body: document %.1f MiB, with the records %.1f MiB\n",
              runners->size(), body.size(), (withDocument - start) / 1048576.0,
              (heap() - body.size() - start) / 1048576.0);

  double parse = 1e9, decode = 1e9, tree = 1e9, direct = 1e9;
  for (int i = 0; i < 30; ++i) {
    std::string copy = body;
    auto t = std::chrono::steady_clock::now();
    auto d = json::Document::parse(std::move(copy));
    parse = std::min(parse, since(t));
    auto list = runnerListFromWire(d->root());
    decode = std::min(decode, since(t));

    t = std::chrono::steady_clock::now();
    json::Value v = json::Value::array();
    for (const auto& r : *list) v.push_back(json::toValue(r, kSafeRunnerFields));
    const std::string viaTree = json::encode(v);
    tree = std::min(tree, since(t));

    t = std::chrono::steady_clock::now();
    std::string out;
    json::Writer w(out);
    w.beginArray(list->size());
    for (const auto& r : *list) json::writeRecord(w, r, kSafeRunnerFields);
    w.endArray();
    direct = std::min(direct, since(t));
    if (out != viaTree) return 1;
  }
  std::printf("best of 30: parse %.2f ms, parse + decode %.2f ms; write through json::Value %.2f ms, as text %.2f ms\n",
              parse, decode, tree, direct);
}
