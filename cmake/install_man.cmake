# Run by `cmake --install` (and by cpack): the manual pages for the prefix
# being installed to, gzipped into the install tree (file(INSTALL) adds
# DESTDIR itself).
if(IS_ABSOLUTE "${data_dir}")
  set(CMAKE_INSTALL_FULL_DATADIR "${data_dir}")
else()
  set(CMAKE_INSTALL_FULL_DATADIR "${CMAKE_INSTALL_PREFIX}/${data_dir}")
endif()
if(IS_ABSOLUTE "${man_dir}")
  set(man_target "${man_dir}")
else()
  set(man_target "${CMAKE_INSTALL_PREFIX}/${man_dir}")
endif()
file(MAKE_DIRECTORY "${man_work}")
foreach(page ${man_pages})
  configure_file("${man_source}/${page}.1.in" "${man_work}/${page}.1" @ONLY)
  execute_process(COMMAND gzip -9nf "${man_work}/${page}.1" COMMAND_ERROR_IS_FATAL ANY)
  file(INSTALL "${man_work}/${page}.1.gz" DESTINATION "${man_target}"
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
