# Builds the signed resolver catalogue that ships inside the application: for each domain folder under
# catalogue/, every resolver's recipe is stored under its content address (recipes/<sha256>.json), the
# manifest payload is completed with those names and digests, and the payload is signed into the
# envelope manifest.json with TAVRO_CATALOGUE_KEY_FILE under TAVRO_CATALOGUE_KEY_ID (CatalogueKey.cmake),
# or under the catalogue's own key id when that is not set. Runs at configure time; editing a catalogue
# file reconfigures.
#
# tavro_bundled_catalogue(<source dir> <output dir> <files var>): <files var> receives the generated
# files relative to <output dir> ("assets/resolvers/v3/vod/manifest.json", …).

function(tavro_bundled_catalogue source_dir output_dir files_var)
  set(files "")
  file(GLOB domains LIST_DIRECTORIES true RELATIVE ${source_dir} ${source_dir}/*)
  foreach(domain IN LISTS domains)
    if(NOT IS_DIRECTORY ${source_dir}/${domain})
      continue()
    endif()
    set(domain_in ${source_dir}/${domain})
    set(domain_out ${output_dir}/assets/resolvers/v3/${domain})
    file(MAKE_DIRECTORY ${domain_out}/recipes)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${domain_in}/catalogue.json)
    file(READ ${domain_in}/catalogue.json payload)
    if(TAVRO_CATALOGUE_KEY_ID)
      string(JSON payload SET "${payload}" keyId "\"${TAVRO_CATALOGUE_KEY_ID}\"")
    endif()
    string(JSON key_id GET "${payload}" keyId)
    string(JSON count LENGTH "${payload}" resolvers)
    if(count GREATER 0)
      math(EXPR last "${count} - 1")
      foreach(i RANGE ${last})
        string(JSON id MEMBER "${payload}" resolvers ${i})
        set(recipe ${domain_in}/recipes/${id}.json)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${recipe})
        file(SHA256 ${recipe} digest)
        configure_file(${recipe} ${domain_out}/recipes/${digest}.json COPYONLY)
        list(APPEND files assets/resolvers/v3/${domain}/recipes/${digest}.json)
        string(JSON payload SET "${payload}" resolvers ${id} file "\"recipes/${digest}.json\"")
        string(JSON payload SET "${payload}" resolvers ${id} sha256 "\"${digest}\"")
      endforeach()
    endif()
    set(work ${CMAKE_CURRENT_BINARY_DIR}/catalogue-work/${domain})
    file(MAKE_DIRECTORY ${work})
    file(WRITE ${work}/payload.json "${payload}")
    execute_process(COMMAND ${TAVRO_OPENSSL} pkeyutl -sign -rawin -inkey ${TAVRO_CATALOGUE_KEY_FILE}
                            -in ${work}/payload.json -out ${work}/signature.bin RESULT_VARIABLE sign_rc)
    execute_process(COMMAND ${TAVRO_OPENSSL} base64 -A -in ${work}/signature.bin
                    OUTPUT_VARIABLE signature_b64 RESULT_VARIABLE sig_rc OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${TAVRO_OPENSSL} base64 -A -in ${work}/payload.json
                    OUTPUT_VARIABLE payload_b64 RESULT_VARIABLE payload_rc OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT sign_rc EQUAL 0 OR NOT sig_rc EQUAL 0 OR NOT payload_rc EQUAL 0)
      message(FATAL_ERROR "signing the ${domain} catalogue failed")
    endif()
    # Written only when it changed (Ed25519 signatures are deterministic), so resources rebuild only then.
    file(WRITE ${work}/manifest.json
         "{\"envelopeVersion\":1,\"keyId\":\"${key_id}\",\"signature\":\"${signature_b64}\",\"payloadB64\":\"${payload_b64}\"}")
    configure_file(${work}/manifest.json ${domain_out}/manifest.json COPYONLY)
    list(APPEND files assets/resolvers/v3/${domain}/manifest.json)
  endforeach()
  set(${files_var} ${files} PARENT_SCOPE)
endfunction()
