# The key that signs the resolver catalogue built into the application.
#
# The engine always pins the publisher's keys (TAVRO_PINNED_KEY_2026_01 and
# TAVRO_PINNED_KEY_SPORTS_2026_01), so every build accepts the catalogues the publisher's edge serves.
#
# TAVRO_CATALOGUE_SIGNING_KEY names an Ed25519 private key (PEM). A release build gives the publisher's
# key; its public half must equal TAVRO_PINNED_KEY_2026_01, and the catalogue is signed under 2026-01.
# Left empty (development builds), a development key is generated once per build folder and the
# built-in catalogue is signed with it under a key id of its own (TAVRO_CATALOGUE_KEY_ID, "dev-" and the
# start of the key's digest), which the engine built here pins in addition to the publisher's keys.
# No other build trusts that key.
#
# Sets TAVRO_CATALOGUE_KEY_FILE and TAVRO_CATALOGUE_KEY_ID, the key id the engine pins that key's public
# half under (the fixture world signs its catalogues with the same pair), and for the engine
# TAVRO_DEVELOPMENT_KEY_ID / TAVRO_DEVELOPMENT_KEY (empty when the publisher's key signs).
set(TAVRO_CATALOGUE_SIGNING_KEY "" CACHE FILEPATH
    "Ed25519 private key (PEM) that signs the built-in catalogue; empty: a generated development key")

include(SigningKeys)

set(TAVRO_CATALOGUE_KEY_ID "2026-01")
set(TAVRO_DEVELOPMENT_KEY_ID "")
set(TAVRO_DEVELOPMENT_KEY "")
if(TAVRO_CATALOGUE_SIGNING_KEY)
  set(TAVRO_CATALOGUE_KEY_FILE ${TAVRO_CATALOGUE_SIGNING_KEY})
  tavro_ed25519_public_base64(${TAVRO_CATALOGUE_KEY_FILE} signing_public)
  if(NOT signing_public STREQUAL TAVRO_PINNED_KEY_2026_01)
    message(FATAL_ERROR "TAVRO_CATALOGUE_SIGNING_KEY does not match TAVRO_PINNED_KEY_2026_01")
  endif()
else()
  tavro_generated_ed25519_key(${CMAKE_BINARY_DIR}/dev-catalogue-key TAVRO_CATALOGUE_KEY_FILE)
  tavro_ed25519_public_base64(${TAVRO_CATALOGUE_KEY_FILE} TAVRO_DEVELOPMENT_KEY)
  string(SHA256 fingerprint "${TAVRO_DEVELOPMENT_KEY}")
  string(SUBSTRING "${fingerprint}" 0 12 fingerprint)
  set(TAVRO_DEVELOPMENT_KEY_ID "dev-${fingerprint}")
  set(TAVRO_CATALOGUE_KEY_ID "${TAVRO_DEVELOPMENT_KEY_ID}")
  message(STATUS "Development build: the built-in catalogue is signed by the generated key ${TAVRO_DEVELOPMENT_KEY_ID}, "
                 "which this engine pins beside the publisher's keys (set TAVRO_CATALOGUE_SIGNING_KEY to sign with "
                 "the publisher's key)")
endif()
