// Benchmark: serving the largest embedded module in-process (resolve, brotli-decompress, type), and
// answering it from the shell's store of decoded assets; medians of N.
//   qingsun-bench-assets [N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets.hpp"

// Times serveAsset on the largest asset for the given number of runs. It then times
// AssetServer::serve on the same path after one warm-up call, and prints percentiles from the
// sorted samples.
int main(int argc, char** argv) {
  // A non-numeric or non-positive argument makes atoi give 0 or less, which is clamped to 1; with
  // no argument there are 200 runs.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const qingsun::AssetTable table(qingsun::embeddedAssets());
  const qingsun::EmbeddedAsset* largest = nullptr;
  std::size_t plain = 0, packed = 0;
  for (const auto& asset : table.all()) {
    plain += asset.originalSize;
    packed += asset.size;
    // The largest asset is picked by decoded size, not brotli size; on a tie the first one seen is
    // kept.
    if (!largest || asset.originalSize > largest->originalSize) largest = &asset;
  }
  std::vector<double> micros;
  std::size_t sink = 0;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const auto answer = qingsun::serveAsset(largest->path, table);
    const auto end = std::chrono::steady_clock::now();
    // Each body size is added to sink, which the first timing line reads, so every answer's body
    // counts as used.
    sink += answer.body->size();
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  std::sort(micros.begin(), micros.end());
  // What the shell answers: each asset decoded at its first request, then shared.
  qingsun::AssetServer server(table);
  // This untimed first call does the decoding, so the loop below measures only answers from the
  // store.
  server.serve(largest->path);
  std::vector<double> stored;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const auto answer = server.serve(largest->path);
    const auto end = std::chrono::steady_clock::now();
    sink += answer.body->size();
    stored.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  std::sort(stored.begin(), stored.end());
  std::printf("embedded set: %zu files, %zu bytes plain, %zu bytes brotli (%.1f %%)\n", table.all().size(), plain, packed,
              100.0 * double(packed) / double(plain));
  std::printf("largest module %s: %zu bytes plain, %zu bytes brotli\n", largest->path, largest->originalSize, largest->size);
  // Percentiles index the sorted samples: with 200 runs the median is element 100 and p90 is
  // element 180, and with 1 run every figure is element 0.
  std::printf("serve (resolve + decompress + type), %d runs: median %.0f us, p90 %.0f us, min %.0f us%s\n", runs,
              micros[micros.size() / 2], micros[micros.size() * 9 / 10], micros.front(), sink ? "" : " ");
  std::printf("serve from the shell's store (resolve + type, decoded once), %d runs: median %.1f us, p90 %.1f us\n", runs,
              stored[stored.size() / 2], stored[stored.size() * 9 / 10]);
  return 0;
}
