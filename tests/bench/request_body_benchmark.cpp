// Throughput of the generate-content body encoder on Markdown-like text:
// mostly ASCII, and with many characters beyond ASCII.
#include <benchmark/benchmark.h>

#include "model_client/request_body.h"
#include "tests/bench/markdown_text.h"

namespace {

// The text is built once before the timed loop, so the measured time covers the encoder and the
// body it returns, not the making of the input.
void encode(benchmark::State& state, bool multilingual) {
  const std::string text = bench::markdownText(static_cast<std::size_t>(state.range(0)), multilingual);
  for (auto _ : state) {
    auto body = model::encodeRequestBody("models/gemini-1.5-flash", text);
    benchmark::DoNotOptimize(body);
  }
  // Throughput counts bytes of input text, not of the encoded body, so escaping that lengthens the
  // output does not raise the figure.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_EncodeRequestBody_Ascii(benchmark::State& state) { encode(state, false); }
void BM_EncodeRequestBody_Multilingual(benchmark::State& state) { encode(state, true); }

// Sizes are 8 KiB, 1 MiB and 100 MiB; the multilingual text below stops at 1 MiB.
BENCHMARK(BM_EncodeRequestBody_Ascii)->Arg(8 << 10)->Arg(1 << 20)->Arg(100 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeRequestBody_Multilingual)->Arg(8 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
