# The build's keys and the gate every configuration passes.
#
# A build is a release unless a development build is asked for by name
# (-DPELMORAN_DEVELOPMENT_BUILD=ON, which scripts/run.sh, scripts/test.sh and the README's plain
# CMake line pass), whatever its build type: packagers configure with None, RelWithDebInfo,
# MinSizeRel or no type at all. A release pins the platform's and the updater's own keys, which
# must be given, asks for updates over HTTPS only and defaults to the online platform. A
# development build pins the local platform's keys (devplatform/keys/README.md) unless given
# others, defaults to the local platform and may ask it for updates over plain http on loopback.
# The keys are compared by what they are, the 32 bytes of the Ed25519 public key, not by how they
# are written: the development key with another comment, other line ends or another key id is
# still the development key, whose secret half lies in the repository.
#
# Sets PELMORAN_RELEASE_BUILD (true/false) and PELMORAN_PLATFORM_KEY, PELMORAN_UPDATER_PUBKEY,
# PELMORAN_DEFAULT_API_URL and PELMORAN_UPDATE_HOST to the build's values (the cache keeps what
# was given). Included after project(). tests/release/ runs pelmoran_release_gate over many cases
# in one cmake -P process, which only reads the functions.

set(_pelmoran_dev_keys "${CMAKE_CURRENT_LIST_DIR}/../devplatform/keys")

# Standard Base64 (STANDARD, "=" padding required) or base64url without padding (URL), decoded as
# strictly as the program decodes it: every character of the alphabet, unused bits zero. Sets
# <out> to the bytes as lower-case hex, or to "" when the text is not valid.
function(pelmoran_base64_to_hex text alphabet out)
  set(digits "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
  if(alphabet STREQUAL "URL")
    string(APPEND digits "-_")
  else()
    string(APPEND digits "+/")
    string(LENGTH "${text}" n)
    math(EXPR rest "${n} % 4")
    if(NOT rest EQUAL 0)
      set(${out} "" PARENT_SCOPE)
      return()
    endif()
    string(REGEX REPLACE "==?$" "" text "${text}")
  endif()
  string(LENGTH "${text}" n)
  math(EXPR rest "${n} % 4")
  if(n EQUAL 0 OR rest EQUAL 1)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  set(hexdigits "0123456789abcdef")
  set(hex "")
  set(acc 0)
  set(bits 0)
  math(EXPR last "${n} - 1")
  foreach(i RANGE ${last})
    string(SUBSTRING "${text}" ${i} 1 c)
    string(FIND "${digits}" "${c}" value)
    if(value LESS 0)
      set(${out} "" PARENT_SCOPE)
      return()
    endif()
    math(EXPR acc "${acc} * 64 + ${value}")
    math(EXPR bits "${bits} + 6")
    if(bits GREATER_EQUAL 8)
      math(EXPR bits "${bits} - 8")
      math(EXPR byte "${acc} >> ${bits}")
      math(EXPR acc "${acc} & ((1 << ${bits}) - 1)")
      math(EXPR high "${byte} >> 4")
      math(EXPR low "${byte} & 15")
      string(SUBSTRING "${hexdigits}" ${high} 1 h)
      string(SUBSTRING "${hexdigits}" ${low} 1 l)
      string(APPEND hex "${h}${l}")
    endif()
  endforeach()
  if(NOT acc EQUAL 0)
    set(hex "")
  endif()
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()

# The platform key (43 base64url characters): <out> = its 32 bytes as hex, or "".
function(pelmoran_platform_key_hex text out)
  set(hex "")
  if(text MATCHES "^[A-Za-z0-9_-]+$")
    pelmoran_base64_to_hex("${text}" URL hex)
  endif()
  string(LENGTH "${hex}" n)
  if(NOT n EQUAL 64)
    set(hex "")
  endif()
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()

# The updater key: the Base64 of a two-line minisign public key file, read as the program reads
# it (lines end in LF or CRLF, final empty lines do not count; the first line is the untrusted
# comment; the second the Base64 of "Ed", the 8-byte key id and the 32-byte key). <out> = the
# 32-byte Ed25519 key as hex, or "".
function(pelmoran_updater_key_hex text out)
  set(${out} "" PARENT_SCOPE)
  pelmoran_base64_to_hex("${text}" STANDARD file)
  if(file STREQUAL "")
    return()
  endif()
  # The file's lines, as hex, split at LF; a CR before the LF belongs to the line end.
  string(LENGTH "${file}" n)
  set(lines "")
  set(line "")
  set(i 0)
  while(i LESS n)
    string(SUBSTRING "${file}" ${i} 2 byte)
    math(EXPR i "${i} + 2")
    if(byte STREQUAL "0a")
      string(REGEX REPLACE "0d$" "" line "${line}")
      list(APPEND lines "${line}.")  # "." keeps empty lines in the list
      set(line "")
    else()
      string(APPEND line "${byte}")
    endif()
  endwhile()
  if(NOT line STREQUAL "")
    string(REGEX REPLACE "0d$" "" line "${line}")
    list(APPEND lines "${line}.")
  endif()
  list(LENGTH lines count)
  while(count GREATER 0)
    list(GET lines -1 tail)
    if(NOT tail STREQUAL ".")
      break()
    endif()
    list(REMOVE_AT lines -1)
    math(EXPR count "${count} - 1")
  endwhile()
  if(NOT count EQUAL 2)
    return()
  endif()
  list(GET lines 0 comment)
  list(GET lines 1 key_line)
  # "untrusted comment: "
  if(NOT comment MATCHES "^756e7472757374656420636f6d6d656e743a20")
    return()
  endif()
  string(REGEX REPLACE "\\.$" "" key_line "${key_line}")
  # Base64 characters only, so the line can be read back as text.
  if(NOT key_line MATCHES "^((4[1-9a-f]|5[0-9a])|(6[1-9a-f]|7[0-9a])|3[0-9]|2b|2f|3d)+$")
    return()
  endif()
  string(LENGTH "${key_line}" n)
  set(key_text "")
  set(i 0)
  while(i LESS n)
    string(SUBSTRING "${key_line}" ${i} 2 byte)
    math(EXPR code "0x${byte}")
    string(ASCII ${code} c)
    string(APPEND key_text "${c}")
    math(EXPR i "${i} + 2")
  endwhile()
  pelmoran_base64_to_hex("${key_text}" STANDARD raw)
  string(LENGTH "${raw}" n)
  # 42 bytes, beginning with "Ed".
  if(NOT n EQUAL 84 OR NOT raw MATCHES "^4564")
    return()
  endif()
  string(SUBSTRING "${raw}" 20 64 key)
  set(${out} "${key}" PARENT_SCOPE)
endfunction()

# How a development build is asked for: <out> = ON for an explicit on (ON in any case), OFF for
# nothing given or one of CMake's spellings of off, "" for anything else. CMake would read "y", "2"
# or "release" as true: none of them is taken for a request to build with the development keys.
function(pelmoran_development_choice value out)
  string(TOUPPER "${value}" upper)
  if(upper STREQUAL "ON")
    set(${out} ON PARENT_SCOPE)
  elseif(upper MATCHES "^(|OFF|0|NO|FALSE|N)$")
    set(${out} OFF PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# True in <out> when the 32 bytes (hex) encode a point of small order, sign bit aside, canonical
# or not: the identity, the points of order 2, 4 and 8. With such a key a signature made of the
# identity and S = 0 verifies for any message.
function(pelmoran_small_order_point hex out)
  string(SUBSTRING "${hex}" 0 62 head)
  string(SUBSTRING "${hex}" 62 2 last)
  math(EXPR last "0x${last} & 127" OUTPUT_FORMAT HEXADECIMAL)
  string(REGEX REPLACE "^0x" "" last "${last}")
  string(LENGTH "${last}" n)
  if(n EQUAL 1)
    set(last "0${last}")
  endif()
  set(ff "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff")
  set(small_order
    "0000000000000000000000000000000000000000000000000000000000000000"
    "0100000000000000000000000000000000000000000000000000000000000000"
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05"
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a"
    "ec${ff}7f" "ed${ff}7f" "ee${ff}7f")
  string(TOLOWER "${head}${last}" point)
  if(point IN_LIST small_order)
    set(${out} true PARENT_SCOPE)
  else()
    set(${out} false PARENT_SCOPE)
  endif()
endfunction()

# pelmoran_release_gate(<release var> <refusal var> DEVELOPMENT <bool> PLATFORM_KEY <key>
#   UPDATER_KEY <key> UPDATE_HOST <origin> [DEVELOPMENT_KEYS <var>])
# Sets <release var> to true unless DEVELOPMENT is ON, and <refusal var> to why the
# configuration must stop, or "". The keys are the effective ones: a development build's empty
# key is the development key before it gets here. DEVELOPMENT_KEYS names a variable set to which
# of the two keys are the development ones, as a text ("the development platform and updater
# keys", ... or "").
function(pelmoran_release_gate release_var refusal_var)
  cmake_parse_arguments(G "" "DEVELOPMENT;PLATFORM_KEY;UPDATER_KEY;UPDATE_HOST;DEVELOPMENT_KEYS" "" ${ARGN})
  pelmoran_development_choice("${G_DEVELOPMENT}" choice)
  set(release true)
  if(choice STREQUAL "ON")
    set(release false)
  endif()
  set(or_development "or ask for a development build with -DPELMORAN_DEVELOPMENT_BUILD=ON")
  set(missing "")
  if("${G_PLATFORM_KEY}" STREQUAL "")
    list(APPEND missing "-DPELMORAN_PLATFORM_KEY=<the platform's Ed25519 public key, 43 base64url characters>")
  endif()
  if("${G_UPDATER_KEY}" STREQUAL "")
    list(APPEND missing "-DPELMORAN_UPDATER_PUBKEY=$(base64 -w0 key.pub) (the updater's key made by minisign -G)")
  endif()

  string(LENGTH "${G_PLATFORM_KEY}" length)
  pelmoran_platform_key_hex("${G_PLATFORM_KEY}" platform)
  pelmoran_updater_key_hex("${G_UPDATER_KEY}" updater)
  string(TOLOWER "${G_UPDATE_HOST}" host)
  set(small_order false)
  if(NOT platform STREQUAL "")
    pelmoran_small_order_point("${platform}" small_order)
  endif()
  set(refusal "")
  if(choice STREQUAL "")
    string(CONCAT refusal "PELMORAN_DEVELOPMENT_BUILD is \"${G_DEVELOPMENT}\": a development build is asked for "
      "with -DPELMORAN_DEVELOPMENT_BUILD=ON only, and a release leaves it out or passes OFF")
  elseif(release AND NOT missing STREQUAL "")
    list(JOIN missing " and " missing)
    string(CONCAT refusal "A release build needs the platform's and the updater's own keys: pass ${missing}, "
      "${or_development}")
  elseif(NOT length EQUAL 43 OR platform STREQUAL "")
    set(refusal "PELMORAN_PLATFORM_KEY must be the platform's Ed25519 public key as 43 base64url characters")
  elseif(small_order)
    string(CONCAT refusal "PELMORAN_PLATFORM_KEY is a point of small order, with which forged signatures "
      "verify: pass the platform's own key")
  elseif(updater STREQUAL "")
    string(CONCAT refusal "PELMORAN_UPDATER_PUBKEY must be the Base64 of the updater's two-line minisign public "
      "key file (base64 -w0 key.pub, the key made by minisign -G)")
  elseif(release AND platform STREQUAL _pelmoran_dev_platform_hex)
    string(CONCAT refusal "A release build needs the platform's own key, not the development key: pass "
      "-DPELMORAN_PLATFORM_KEY=..., ${or_development}")
  elseif(release AND updater STREQUAL _pelmoran_dev_updater_hex)
    # Its secret half is in the repository: anyone could sign an update that players would install.
    string(CONCAT refusal "A release build needs the updater's own key, not the development key: "
      "pass -DPELMORAN_UPDATER_PUBKEY=$(base64 -w0 key.pub) with the release key made by minisign -G, "
      "${or_development}")
  elseif(release AND NOT host MATCHES "^https://[^/]")
    set(refusal "A release build asks for updates over HTTPS only: PELMORAN_UPDATE_HOST must begin with https://")
  endif()
  set(${release_var} ${release} PARENT_SCOPE)
  set(${refusal_var} "${refusal}" PARENT_SCOPE)
  if(G_DEVELOPMENT_KEYS)
    set(development "")
    if(platform STREQUAL _pelmoran_dev_platform_hex AND updater STREQUAL _pelmoran_dev_updater_hex)
      set(development "the development platform and updater keys")
    elseif(platform STREQUAL _pelmoran_dev_platform_hex)
      set(development "the development platform key")
    elseif(updater STREQUAL _pelmoran_dev_updater_hex)
      set(development "the development updater key")
    endif()
    set(${G_DEVELOPMENT_KEYS} "${development}" PARENT_SCOPE)
  endif()
endfunction()

file(READ "${_pelmoran_dev_keys}/DEVELOPMENT-ONLY-platform-ed25519.pub.b64url" _dev_platform_key)
string(STRIP "${_dev_platform_key}" _dev_platform_key)
file(READ "${_pelmoran_dev_keys}/DEVELOPMENT-ONLY-updater-minisign.pub.b64" _dev_updater_key)
string(STRIP "${_dev_updater_key}" _dev_updater_key)
pelmoran_platform_key_hex("${_dev_platform_key}" _pelmoran_dev_platform_hex)
pelmoran_updater_key_hex("${_dev_updater_key}" _pelmoran_dev_updater_hex)
if(_pelmoran_dev_platform_hex STREQUAL "" OR _pelmoran_dev_updater_hex STREQUAL "")
  message(FATAL_ERROR "The development keys in ${_pelmoran_dev_keys} cannot be read as keys")
endif()

if(CMAKE_SCRIPT_MODE_FILE)
  return()
endif()

# PELMORAN_DEVELOPMENT_BUILD counts for the configure that passes it. A later configure without it
# (Ninja's own re-run, a plain "cmake build") stays what the tree was, unless it brings another
# build type, install prefix or BUILD_TESTING: a packager's settings on a development tree stop
# rather than ship the development keys that the cache would otherwise keep.
if(NOT DEFINED BUILD_TESTING)
  set(_pelmoran_testing ON)
else()
  set(_pelmoran_testing "${BUILD_TESTING}")
endif()
set(_pelmoran_settings "build type '${CMAKE_BUILD_TYPE}', install prefix ${CMAKE_INSTALL_PREFIX}, BUILD_TESTING ${_pelmoran_testing}")
if(DEFINED CACHE{PELMORAN_DEVELOPMENT_BUILD})
  set(_pelmoran_development "${PELMORAN_DEVELOPMENT_BUILD}")
  unset(PELMORAN_DEVELOPMENT_BUILD CACHE)
elseif(_PELMORAN_DEVELOPMENT_CHOICE STREQUAL "ON" AND NOT _PELMORAN_DEVELOPMENT_SETTINGS STREQUAL _pelmoran_settings)
  string(CONCAT _refusal "This tree was configured as a development build (${_PELMORAN_DEVELOPMENT_SETTINGS}) and is "
    "now configured with ${_pelmoran_settings}: pass -DPELMORAN_DEVELOPMENT_BUILD=ON to keep the development build, "
    "or OFF with the platform's and the updater's own keys for a release")
  message(FATAL_ERROR "${_refusal}")
else()
  set(_pelmoran_development "${_PELMORAN_DEVELOPMENT_CHOICE}")
endif()
pelmoran_development_choice("${_pelmoran_development}" _pelmoran_choice)
set(PELMORAN_DEVELOPMENT_BUILD "${_pelmoran_development}")
set(PELMORAN_PLATFORM_KEY "" CACHE STRING
  "Pinned Ed25519 platform key, 43 base64url characters (empty: the development key, in a development build only)")
set(PELMORAN_UPDATER_PUBKEY "" CACHE STRING
  "Updater public key: Base64 of its two-line minisign key file (empty: the development key, in a development build only)")
set(PELMORAN_DEFAULT_API_URL "" CACHE STRING
  "Default api_url of this build (empty: the online platform in a release, the local platform in a development build)")
set(PELMORAN_UPDATE_HOST "https://updates.pelmoran.net" CACHE STRING "Origin of the self-update endpoint")

# The build's values: the cache keeps what was given, so a later configure of the other kind
# starts from the same choice.
if(_pelmoran_choice STREQUAL "ON")
  if(PELMORAN_PLATFORM_KEY STREQUAL "")
    set(PELMORAN_PLATFORM_KEY "${_dev_platform_key}")
  endif()
  if(PELMORAN_UPDATER_PUBKEY STREQUAL "")
    set(PELMORAN_UPDATER_PUBKEY "${_dev_updater_key}")
  endif()
endif()
pelmoran_release_gate(PELMORAN_RELEASE_BUILD _refusal DEVELOPMENT "${PELMORAN_DEVELOPMENT_BUILD}"
  PLATFORM_KEY "${PELMORAN_PLATFORM_KEY}" UPDATER_KEY "${PELMORAN_UPDATER_PUBKEY}"
  UPDATE_HOST "${PELMORAN_UPDATE_HOST}" DEVELOPMENT_KEYS _development_keys)
if(NOT _refusal STREQUAL "")
  message(FATAL_ERROR "${_refusal}")
endif()
set(_PELMORAN_DEVELOPMENT_CHOICE "${_pelmoran_choice}" CACHE INTERNAL "What the last configure built: ON or OFF")
set(_PELMORAN_DEVELOPMENT_SETTINGS "${_pelmoran_settings}" CACHE INTERNAL "The settings of that configure")

if(PELMORAN_RELEASE_BUILD)
  string(TOLOWER "${PELMORAN_DEFAULT_API_URL}" _api_url)
  if(PELMORAN_DEFAULT_API_URL STREQUAL "")
    set(PELMORAN_DEFAULT_API_URL "https://api.pelmoran.net")
  elseif(NOT _api_url MATCHES "^https://")
    message(WARNING "PELMORAN_DEFAULT_API_URL ${PELMORAN_DEFAULT_API_URL} is not HTTPS: this release build "
      "uses https://api.pelmoran.net instead (pass an https:// address to choose another)")
    set(PELMORAN_DEFAULT_API_URL "https://api.pelmoran.net" CACHE STRING "" FORCE)
  endif()
else()
  if(PELMORAN_DEFAULT_API_URL STREQUAL "")
    set(PELMORAN_DEFAULT_API_URL "http://127.0.0.1:8787")
  endif()
  get_property(_multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(_multi_config)
    string(REPLACE ";" ", " _build "configurations ${CMAKE_CONFIGURATION_TYPES}")
  elseif(CMAKE_BUILD_TYPE STREQUAL "")
    set(_build "no build type")
  else()
    set(_build "${CMAKE_BUILD_TYPE}")
  endif()
  if(_development_keys STREQUAL "")
    set(_development_keys "its own keys")
  endif()
  message(NOTICE "Pelmoran: a development build (${_build}) with ${_development_keys}: updates also over plain "
    "http from loopback, api_url ${PELMORAN_DEFAULT_API_URL} by default; a release is configured in a tree of "
    "its own (or with -DPELMORAN_DEVELOPMENT_BUILD=OFF) with the platform's and the updater's own keys")
endif()
