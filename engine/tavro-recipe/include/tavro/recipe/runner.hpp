#pragma once
// The recipe evaluator's context, one per engine: the HTTP client that recipes share with
// plugins and the proxy.

#include <memory>

#include "tavro/recipe/eval.hpp"

namespace tavro::http {
class HttpClient;
}

namespace tavro::recipe {

class RecipeRunner {
 public:
  explicit RecipeRunner(std::shared_ptr<http::HttpClient> http) : m_http(std::move(http)) {}
  const std::shared_ptr<http::HttpClient>& http() const noexcept { return m_http; }

  // run_recipe on this runner's client.
  std::expected<Json, RecipeError> run(const RecipeSpec& spec, const Json& params, const Json& cfg,
                                       http::RequestBudget& budget) const {
    return run_recipe(*m_http, spec, params, cfg, budget);
  }

 private:
  std::shared_ptr<http::HttpClient> m_http;
};

}  // namespace tavro::recipe
