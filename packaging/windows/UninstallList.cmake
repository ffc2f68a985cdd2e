# Writes the uninstaller's list of what the installer put into the installation folder: exactly these files
# and folders are removed, nothing else a user may have put there.
#   cmake -DROOT=<installation tree> -DOUT=<files.nsh> -P UninstallList.cmake
file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/*)
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${ROOT} ${ROOT}/*)
set(text "; Generated from the installation tree.\n")
# deployment.ini is the uninstaller's own business: it keeps the file when the deployer changed it.
list(REMOVE_ITEM files deployment.ini)
foreach(file ${files})
  string(REPLACE "/" "\\" file "${file}")
  string(APPEND text "Delete \"$INSTDIR\\${file}\"\n")
endforeach()
set(folders)
foreach(entry ${entries})
  if(IS_DIRECTORY ${ROOT}/${entry})
    list(APPEND folders ${entry})
  endif()
endforeach()
# Deepest first, so that every folder is empty when it is removed.
list(SORT folders ORDER DESCENDING)
foreach(folder ${folders})
  string(REPLACE "/" "\\" folder "${folder}")
  string(APPEND text "RMDir \"$INSTDIR\\${folder}\"\n")
endforeach()
file(WRITE ${OUT} "${text}")
