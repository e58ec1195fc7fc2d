// The host operations run on the proxy's worker threads and on export threads at once; they keep
// no shared state beyond once-initialised cipher tables. Many threads, same inputs, same answers.

#include <gtest/gtest.h>

#include <thread>

#include "tavro/hostops/crypto.hpp"
#include "tavro/hostops/media.hpp"
#include "tavro/hostops/text.hpp"

using namespace tavro::hostops;

TEST(HostOpsConcurrency, ParallelCallsAgree) {
  const std::vector<std::uint8_t> key(16, 7), iv(16, 9), key32(32, 1), nonce(12, 2);
  const std::string html = "<ul><li><a href=/a>1</a><li><a href=/b>2</a></ul>";
  // Each call builds its own data, because the ChaCha20 step rewrites it in place and the AES and
  // SHA-256 steps then read the result. Threads share only the const inputs.
  auto run = [&] {
    std::vector<std::string> out;
    std::vector<std::uint8_t> data(1000, 5);
    (void)op_chacha20_xor(key32, nonce, 3, data);
    out.push_back(std::string(data.begin(), data.end()));
    auto ctr = op_aes_decrypt(kAes128Ctr, key, iv, data);
    out.push_back(std::string(ctr->begin(), ctr->end()));
    auto digest = op_sha256(data);
    out.push_back(std::string(digest.begin(), digest.end()));
    out.push_back(op_regex_capture("id=42", R"(id=(\d+))", 1).value());
    const auto links = op_html_select(html, "li:nth-child(2) a", "href");
    out.insert(out.end(), links->begin(), links->end());
    out.push_back(tavro::base::write_json(op_json_path(R"({"a":[1,{"b":2}]})", "a.1.b").value()));
    return out;
  };
  // The reference answer is computed before any thread starts, so it comes from an undisturbed
  // run.
  const auto expected = run();
  std::vector<std::thread> threads;
  // Sized up front: each thread assigns only to its own slot, so no lock is needed and the vector
  // never reallocates under a running thread.
  std::vector<std::vector<std::string>> results(8);
  for (std::size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) results[t] = run();
    });
  }
  // Joining first makes the slots safe to read below.
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, expected);
}
