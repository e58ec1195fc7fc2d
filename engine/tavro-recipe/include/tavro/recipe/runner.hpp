#pragma once
// The recipe evaluator's context, one per engine.

#include <memory>

namespace tavro::http {
class HttpClient;
}

namespace tavro::recipe {

class RecipeRunner {
 public:
  explicit RecipeRunner(std::shared_ptr<http::HttpClient> http) : m_http(std::move(http)) {}
  const std::shared_ptr<http::HttpClient>& http() const noexcept { return m_http; }

 private:
  std::shared_ptr<http::HttpClient> m_http;
};

}  // namespace tavro::recipe
