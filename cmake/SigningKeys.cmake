# Ed25519 signing keys at configure time, for catalogues signed by the build (the one built into the
# application) and by test set-ups that stand in for the publisher.
#
# tavro_ed25519_public_base64(<key file> <out var>): the public half of a PEM private key as standard
#   base64 of its 32 bytes, the form the engine pins (TAVRO_PINNED_KEY_*).
# tavro_generated_ed25519_key(<folder> <out var>): a private key generated once in <folder>
#   (signing-key.pem, readable by the owner only) and reused by every later configure of that folder.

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

function(tavro_generated_ed25519_key folder out_var)
  set(key_file ${folder}/signing-key.pem)
  if(NOT EXISTS ${key_file})
    file(MAKE_DIRECTORY ${folder})
    execute_process(COMMAND ${TAVRO_OPENSSL} genpkey -algorithm ed25519 -out ${key_file} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "could not generate an Ed25519 key in ${folder}")
    endif()
    file(CHMOD ${key_file} PERMISSIONS OWNER_READ OWNER_WRITE)
  endif()
  set(${out_var} ${key_file} PARENT_SCOPE)
endfunction()
