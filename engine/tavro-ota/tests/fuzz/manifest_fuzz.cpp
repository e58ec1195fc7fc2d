// Manifest and envelope readers, validation, the leak check and the recipe head check on arbitrary
// bytes: none may crash, hang or recurse without bound.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <tavro/ota/manifest.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace tavro::ota;
  if (auto env = read_envelope(text)) {
    static const PinnedKeys keys = pinned_manifest_keys();
    (void)verify_envelope(*env, keys);
  }
  if (auto manifest = read_manifest(text)) (void)validate_manifest(*manifest);
  (void)check_recipe_artifact({data, size}, "id");
  (void)check_artifact_path(text, text.substr(0, 64), kAllArtifactLocations);
  (void)normalize_leak_text(text);
  return 0;
}
