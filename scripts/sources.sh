# Sourced by the format and lint scripts: the folders that hold the project's own C++ sources.
kpw_source_folders=(app bench calibration certificate common core history historywindow login main run scripts session simulator tests webservice widgets)

# Prints the project's C++ files below the folders, one a line, sorted.
kpw_source_files() {
  local root=$1 folder
  for folder in "${kpw_source_folders[@]}"; do
    [ -d "$root/$folder" ] && find "$root/$folder" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' \)
  done | LC_ALL=C sort
}
