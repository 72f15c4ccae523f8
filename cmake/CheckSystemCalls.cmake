# Fails when a source under one of the folders in DIRS (a list; tests/
# folders excepted) includes an operating-system header or reads the time
# or sleeps by itself: only platform/ may, so that tests can replace the
# clock and every timed wait goes through it.
set(pattern "#include <(unistd|fcntl|dirent|netdb|poll|pthread)\\.h>|#include <(sys|arpa|netinet)/|localtime|gmtime|clock_gettime|gettimeofday|[^_A-Za-z.:]time\\(|std::time\\(|_clock::now|sleep_for|sleep_until|usleep|nanosleep|getrandom|[^_A-Za-z](mmap|isatty|setpriority)\\(")
set(bad "")
foreach(dir IN LISTS DIRS)
  file(GLOB_RECURSE sources ${ROOT}/${dir}/*.cpp ${ROOT}/${dir}/*.h)
  foreach(source IN LISTS sources)
    if(source MATCHES "/tests/")
      continue()
    endif()
    file(STRINGS ${source} lines REGEX "${pattern}")
    foreach(line IN LISTS lines)
      file(RELATIVE_PATH name ${ROOT} ${source})
      list(APPEND bad "${name}: ${line}")
    endforeach()
  endforeach()
endforeach()
if(bad)
  string(REPLACE ";" "\n" bad "${bad}")
  message(FATAL_ERROR "system calls outside platform/:\n${bad}")
endif()
