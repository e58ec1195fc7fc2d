#pragma once
// A stand-in for the guarded client: canned responses by URL, a log of the requests made, and the
// call's request budget charged first, as the real client does.

#include <map>
#include <string>
#include <vector>

#include "tavro/recipe/eval.hpp"

namespace tavro::recipe::testing {

struct FakeWeb {
  std::map<std::string, http::HttpResponse> pages;
  std::vector<http::HttpRequest> requests;
  http::RequestBudget budget{http::kCallRequestBudget};

  void page(const std::string& url, std::string body, std::uint16_t status = 200, bool challenge = false) {
    http::HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    r.final_url = url;
    r.cloud_blocked = challenge;
    pages[url] = std::move(r);
  }

  FetchFn fetch() {
    return [this](const http::HttpRequest& request) -> std::expected<http::HttpResponse, http::HttpError> {
      if (auto charged = budget.charge(); !charged) return std::unexpected(charged.error());
      requests.push_back(request);
      const auto it = pages.find(request.url);
      if (it == pages.end()) return std::unexpected(http::HttpError::network("no route to " + request.url));
      return it->second;
    };
  }
};

}  // namespace tavro::recipe::testing
