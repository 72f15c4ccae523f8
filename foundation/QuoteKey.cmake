# The quote link's built-in public key, compiled in from a file chosen at
# build time. The default is the test key whose private half the tests and
# the loopback servers use; a build for other servers names their key:
#   cmake -DVELMORA_QUOTE_PUBLIC_KEY=/path/to/key.pem ...
# The file is a PEM RSA public key ("RSA PUBLIC KEY" or "PUBLIC KEY").
find_package(OpenSSL REQUIRED)

set(VELMORA_QUOTE_PUBLIC_KEY "${PROJECT_SOURCE_DIR}/tools/keys/quote_public.pem"
    CACHE FILEPATH "PEM file of the quote link's built-in RSA public key")

if(NOT EXISTS "${VELMORA_QUOTE_PUBLIC_KEY}")
  message(FATAL_ERROR "VELMORA_QUOTE_PUBLIC_KEY: no such file: ${VELMORA_QUOTE_PUBLIC_KEY}")
endif()

file(READ "${VELMORA_QUOTE_PUBLIC_KEY}" VELMORA_QUOTE_PUBLIC_KEY_PEM)
string(STRIP "${VELMORA_QUOTE_PUBLIC_KEY_PEM}" VELMORA_QUOTE_PUBLIC_KEY_PEM)
if(NOT VELMORA_QUOTE_PUBLIC_KEY_PEM MATCHES "^-----BEGIN (RSA )?PUBLIC KEY-----")
  message(FATAL_ERROR "VELMORA_QUOTE_PUBLIC_KEY: not a PEM public key: ${VELMORA_QUOTE_PUBLIC_KEY}")
endif()
# Reconfigure when the chosen file changes.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${VELMORA_QUOTE_PUBLIC_KEY}")

set(VELMORA_QUOTE_KEY_SOURCE "${CMAKE_CURRENT_BINARY_DIR}/QuoteKeyData.cpp")
file(CONFIGURE OUTPUT "${VELMORA_QUOTE_KEY_SOURCE}" CONTENT
"// Made by QuoteKey.cmake from @VELMORA_QUOTE_PUBLIC_KEY@; do not edit.
#include \"foundation/QuoteKey.h\"

const char kQuotePublicKeyPem[] = R\"pem(@VELMORA_QUOTE_PUBLIC_KEY_PEM@
)pem\";
" @ONLY)

target_sources(foundation PRIVATE "${VELMORA_QUOTE_KEY_SOURCE}")
target_link_libraries(foundation PUBLIC OpenSSL::Crypto)

# The tests sign and open blocks with the private halves kept beside the keys.
if(TARGET foundation_tests)
  target_compile_definitions(foundation_tests PRIVATE
    VELMORA_TEST_KEYS_DIR="${PROJECT_SOURCE_DIR}/tools/keys")
endif()
