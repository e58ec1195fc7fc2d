// Recipe documents come from catalogue artifacts: any bytes must parse or fail cleanly, and a
// parsed document must survive validation and template-only evaluation without network.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tavro/recipe/eval.hpp"
#include "tavro/recipe/spec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto spec = tavro::recipe::parse_recipe_spec(bytes);
  if (!spec) return 0;
  (void)tavro::recipe::validate_recipe(spec->steps);
  for (const auto& [name, mode] : spec->modes) (void)tavro::recipe::validate_recipe(mode.steps);
  // No request ever leaves: every fetch fails at once.
  const tavro::recipe::FetchFn no_network = [](const tavro::http::HttpRequest&) {
    return std::expected<tavro::http::HttpResponse, tavro::http::HttpError>(
        std::unexpected(tavro::http::HttpError::network("offline")));
  };
  (void)tavro::recipe::run_recipe(no_network, *spec, tavro::base::Json::object(), tavro::base::Json::object());
  return 0;
}
