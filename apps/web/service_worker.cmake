# service_worker.cmake - writes the page's service worker: its template with
# the list of the page's files, each with the SHA-256 of its contents (the
# worker keeps a copy the browser holds only when it is that file), and a
# hash of them all, so that any change to a file makes a new worker and a
# new cache. Run by the build:
#
#   cmake -DSITE=<folder> -DTEMPLATE=<sw.js.in> -DFILES=index.html,show.js,... -P service_worker.cmake
cmake_minimum_required(VERSION 3.20)
foreach(name SITE TEMPLATE FILES)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "service_worker.cmake needs -D${name}=...")
  endif()
endforeach()

set(_hashes "")
set(_quoted "")
string(REPLACE "," ";" FILES "${FILES}")
foreach(file IN LISTS FILES)
  if(NOT EXISTS "${SITE}/${file}")
    message(FATAL_ERROR "the page's file ${SITE}/${file} is missing")
  endif()
  file(SHA256 "${SITE}/${file}" _hash)
  string(APPEND _hashes "${file} ${_hash}\n")
  list(APPEND _quoted "[\"${file}\", \"${_hash}\"]")
endforeach()
string(SHA256 _build_hash "${_hashes}")
string(SUBSTRING "${_build_hash}" 0 16 NOMWYCK2_SW_HASH)
list(JOIN _quoted ", " NOMWYCK2_SW_FILES)

# Written beside, then moved into place: a worker is whole or absent.
configure_file("${TEMPLATE}" "${SITE}/sw.js.part" @ONLY)
file(RENAME "${SITE}/sw.js.part" "${SITE}/sw.js")
