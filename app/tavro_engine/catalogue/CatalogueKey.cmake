# The key that signs the resolver catalogue built into the application, and the matching pinned key of
# the engine (key id 2026-01).
#
# TAVRO_CATALOGUE_SIGNING_KEY names an Ed25519 private key (PEM). A release build gives the publisher's
# key; its public half must equal TAVRO_PINNED_KEY_2026_01. Left empty (development builds), a
# development key is generated once per build folder and the engine built here pins its public half
# instead of the production key, so the built-in catalogue verifies and the product starts with
# working sources. Such an engine does not accept catalogues signed by the publisher.
set(TAVRO_CATALOGUE_SIGNING_KEY "" CACHE FILEPATH
    "Ed25519 private key (PEM) that signs the built-in catalogue; empty: a generated development key")

find_program(TAVRO_OPENSSL openssl REQUIRED)

function(tavro_ed25519_public_base64 key_file out_var)
  execute_process(COMMAND ${TAVRO_OPENSSL} pkey -in ${key_file} -pubout -outform DER
                  COMMAND ${TAVRO_OPENSSL} base64 -A
                  OUTPUT_VARIABLE der_b64 RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
  # An Ed25519 SubjectPublicKeyInfo is a 12-byte header and the 32-byte key; 12 bytes are exactly 16
  # base64 characters, so the key's own base64 is what follows them.
  string(LENGTH "${der_b64}" der_length)
  if(NOT rc EQUAL 0 OR NOT der_length EQUAL 60)
    message(FATAL_ERROR "${key_file} is not an Ed25519 private key")
  endif()
  string(SUBSTRING "${der_b64}" 16 44 public_b64)
  set(${out_var} "${public_b64}" PARENT_SCOPE)
endfunction()

# TAVRO_CATALOGUE_KEY_ID: the key id the engine pins TAVRO_CATALOGUE_KEY_FILE's public half under.
set(TAVRO_CATALOGUE_KEY_ID "2026-01")
if(TAVRO_CATALOGUE_SIGNING_KEY)
  set(TAVRO_CATALOGUE_KEY_FILE ${TAVRO_CATALOGUE_SIGNING_KEY})
  tavro_ed25519_public_base64(${TAVRO_CATALOGUE_KEY_FILE} signing_public)
  if(NOT signing_public STREQUAL TAVRO_PINNED_KEY_2026_01)
    message(FATAL_ERROR "TAVRO_CATALOGUE_SIGNING_KEY does not match TAVRO_PINNED_KEY_2026_01")
  endif()
else()
  set(TAVRO_CATALOGUE_KEY_FILE ${CMAKE_BINARY_DIR}/dev-catalogue-key/signing-key.pem)
  if(NOT EXISTS ${TAVRO_CATALOGUE_KEY_FILE})
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/dev-catalogue-key)
    execute_process(COMMAND ${TAVRO_OPENSSL} genpkey -algorithm ed25519 -out ${TAVRO_CATALOGUE_KEY_FILE}
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "could not generate the development catalogue key")
    endif()
    file(CHMOD ${TAVRO_CATALOGUE_KEY_FILE} PERMISSIONS OWNER_READ OWNER_WRITE)
  endif()
  tavro_ed25519_public_base64(${TAVRO_CATALOGUE_KEY_FILE} dev_public)
  message(STATUS "Development build: the engine pins the generated catalogue key ${dev_public} as 2026-01 "
                 "(set TAVRO_CATALOGUE_SIGNING_KEY to sign with the publisher's key)")
  # A normal variable shadows the cache entry for everything configured after this point (the engine).
  set(TAVRO_PINNED_KEY_2026_01 "${dev_public}")
endif()
