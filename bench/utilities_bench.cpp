// Throughput of the digest against the crypto library's own MD5 in the same process, and the
// linearity of the HTML encoder and the keyed text encoder (cost per input byte of a long
// input against a short one). The ratios are printed after the runs.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/html.hpp"
#include "utilities/encoder.hpp"
#include "utilities/md5.hpp"
#include "ratio_reporter.hpp"

namespace {

using quillon::cMD5;
using quillon::Encoder;

constexpr size_t kKiB = 1024, kMiB = 1024 * 1024;

// Appends whole sentences until the text is long enough, then cuts it to exactly n. The sentence
// has 58 characters, so 64 bytes take two copies cut back from 116. Cutting anywhere is fine
// because every character is one byte.
std::string AsciiText(size_t n) {
  static const std::string words = "The members area keeps addresses, reports and statements. ";
  std::string s;
  s.reserve(n);
  while (s.size() < n) s += words;
  s.resize(n);
  return s;
}

// Latin-1 and other non-ASCII characters among plain text (n bytes of UTF-8).
std::string MixedText(size_t n) {
  // The literal is split before the 5 because a hex escape takes every hex digit that follows it,
  // so the digit would otherwise become part of \xAC.
  static const std::string words =
      "Caf\xC3\xA9 M\xC3\xBCller & Sons <b>\"na\xC3\xAFve\"</b> \xE2\x82\xAC"
      "5\t";
  // Only whole copies are added and the rest is filled with x, since a cut could split a
  // multi-byte character. A copy has 42 bytes, so 1024 bytes are 24 copies (1008) and 16 fillers.
  std::string s;
  s.reserve(n + words.size());
  while (s.size() + words.size() <= n) s += words;
  while (s.size() < n) s.push_back('x');
  return s;
}

// Steps through the 95 printable ASCII characters, 32 to 126, by 37. As 37 and 95 share no factor,
// each appears once before the sequence repeats; it starts with a space, E, j, 0.
std::string PrintableText(size_t n) {
  std::string s;
  s.reserve(n);
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(32 + (i * 37) % 95));
  return s;
}

// One cMD5 object serves all iterations, so its construction is not timed. The bytes set at the
// end feed the throughput column only; the ratios use the sizes that main gives the reporter.
void Md5Ours(benchmark::State& state, std::string text) {
  cMD5 md5;
  for (auto _ : state) benchmark::DoNotOptimize(md5.md5(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void Md5OpenSsl(benchmark::State& state, std::string text) {
  // Fetched once before the loop, so that looking up the algorithm does not count against the
  // library, and freed after it.
  EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  for (auto _ : state) {
    EVP_Digest(text.data(), text.size(), out, &len, md, nullptr);
    benchmark::DoNotOptimize(out);
  }
  EVP_MD_free(md);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void Html(benchmark::State& state, std::string text) {
  for (auto _ : state) benchmark::DoNotOptimize(quillon::HtmlEncode(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The key is made anew in each iteration, so every call starts from the same three characters
// whatever the previous call did to its argument.
void PublicEncrypt(benchmark::State& state, std::string text) {
  Encoder e;
  for (auto _ : state) {
    std::string key = "k3y";
    benchmark::DoNotOptimize(e.fEncrypt(text, key));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The ciphertext is made once, before the timing, with the same key that the loop uses. Throughput
// counts ciphertext bytes, while main registers the plain length with the reporter; at two digits
// per character that factor cancels out in the long / short ratio.
void PublicDecrypt(benchmark::State& state, std::string plain) {
  Encoder e;
  std::string key = "k3y";
  std::string cipher = e.fEncrypt(plain, key);
  for (auto _ : state) {
    std::string k = "k3y";
    benchmark::DoNotOptimize(e.fDecrypt(cipher, k));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * cipher.size()));
}

// The same steps without the 16-bit length limit, on texts far beyond it.
void StepsEncrypt(benchmark::State& state, std::string text) {
  for (auto _ : state) {
    std::string key = "k3y";
    std::string hex = quillon::encoder::MakeHex(text, key);
    quillon::encoder::ExtendKey(key, text.size());
    benchmark::DoNotOptimize(quillon::encoder::SplitInfo(hex));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The order matters: MakeStr works on what ZipInfo returns, and ExtendKey takes the count that
// MakeStr was given to fill in, which is reset to 0 for each iteration.
void StepsDecrypt(benchmark::State& state, std::string cipherText) {
  for (auto _ : state) {
    std::string key = "k3y";
    size_t reached = 0;
    std::string zipped = quillon::encoder::ZipInfo(cipherText);
    benchmark::DoNotOptimize(quillon::encoder::MakeStr(zipped, key, reached));
    quillon::encoder::ExtendKey(key, reached);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * cipherText.size()));
}

// Two hex digits stand for one character, so 1024 bytes of ciphertext come from 512 plain
// characters. The key must be the one StepsDecrypt uses.
std::string CipherOf(size_t cipherBytes) {
  std::string plain = PrintableText(cipherBytes / 2);
  std::string hex = quillon::encoder::MakeHex(plain, "k3y");
  return quillon::encoder::SplitInfo(hex);
}

}  // namespace

int main(int argc, char** argv) {
  quillon::bench::RatioReporter reporter;
  // Registers a benchmark together with its input size, so that Ratio compares cost per byte. The
  // size has to be read before the input is moved away. The reports below look times up by these
  // names, and a name that differs prints "not run".
  auto add = [&](const std::string& name, void (*fn)(benchmark::State&, std::string), std::string input) {
    reporter.SetBytes(name, input.size());
    benchmark::RegisterBenchmark(name.c_str(), fn, std::move(input));
  };
  add("md5/ours/64B", Md5Ours, AsciiText(64));
  add("md5/openssl/64B", Md5OpenSsl, AsciiText(64));
  add("md5/ours/1MiB", Md5Ours, AsciiText(kMiB));
  add("md5/openssl/1MiB", Md5OpenSsl, AsciiText(kMiB));
  // Non-ASCII text: the digest's bytes differ from the UTF-8 bytes, so only our side runs it;
  // the comparison is against the crypto library over the same number of bytes.
  std::string mixed = MixedText(kMiB);
  add("md5/ours-mixed/1MiB", Md5Ours, mixed);
  add("md5/openssl-mixed/1MiB", Md5OpenSsl, mixed);

  add("html/1KiB", Html, MixedText(kKiB));
  add("html/1MiB", Html, MixedText(kMiB));

  add("fEncrypt/1KiB", PublicEncrypt, PrintableText(kKiB));
  // The longest input whose hex form fits a signed 16-bit length: 16383 characters give 32766
  // digits, while 16384 would give 32768, above the maximum of 32767.
  add("fEncrypt/16KiB-longest", PublicEncrypt, PrintableText(16383));
  // Half a KiB of plain text, so that the ciphertext to decrypt is 1 KiB.
  add("fDecrypt/1KiB", PublicDecrypt, PrintableText(kKiB / 2));
  add("fDecrypt/32KiB-longest", PublicDecrypt, PrintableText(16383));
  add("encrypt-steps/1KiB", StepsEncrypt, PrintableText(kKiB));
  add("encrypt-steps/1MiB", StepsEncrypt, PrintableText(kMiB));
  add("decrypt-steps/1KiB", StepsDecrypt, CipherOf(kKiB));
  add("decrypt-steps/1MiB", StepsDecrypt, CipherOf(kMiB));

  // Known flags are removed first, so whatever remains is a mistake and ends the program before
  // any benchmark runs.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nThroughput, ours / crypto library (same bytes):\n");
  // Seconds per byte of the reference over ours is the throughput ratio ours / reference.
  using quillon::bench::Target;
  // With 95 ns for the library and 100 ns for ours the figure is 0.95, which meets the target; it
  // falls as ours gets slower.
  reporter.Report("md5 throughput / crypto library's MD5, 64 B", "md5/openssl/64B", "md5/ours/64B",
                  Target::AtLeast(0.9));
  reporter.Report("md5 throughput / crypto library's MD5, 1 MiB", "md5/openssl/1MiB", "md5/ours/1MiB",
                  Target::AtLeast(0.9));
  reporter.Report("md5 throughput / crypto library's, 1 MiB non-ASCII (bytes as UTF-8)", "md5/openssl-mixed/1MiB",
                  "md5/ours-mixed/1MiB", Target::None());
  std::printf("\nCost per input byte, long / short input:\n");
  // Linear code gives a figure near 1: 2 us for 1 KiB and 2048 us for 1 MiB make 1.00. Quadratic
  // code would come out near 1024.
  const Target linear = Target::AtMost(1.5);
  reporter.Report("HtmlEncode cost per byte, 1 MiB / 1 KiB", "html/1MiB", "html/1KiB", linear);
  reporter.Report("fEncrypt cost per byte, longest accepted (16383 chars) / 1 KiB", "fEncrypt/16KiB-longest",
                  "fEncrypt/1KiB", linear);
  reporter.Report("fDecrypt cost per byte, longest accepted (32766 digits) / 1 KiB", "fDecrypt/32KiB-longest",
                  "fDecrypt/1KiB", linear);
  reporter.Report("Encoder encrypt steps cost per byte, 1 MiB / 1 KiB", "encrypt-steps/1MiB", "encrypt-steps/1KiB",
                  linear);
  reporter.Report("Encoder decrypt steps cost per byte, 1 MiB / 1 KiB", "decrypt-steps/1MiB", "decrypt-steps/1KiB",
                  linear);
  // A missed target shows in the printed lines and the table, not in the exit code.
  return 0;
}
