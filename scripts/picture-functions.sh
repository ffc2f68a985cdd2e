# shellcheck shell=bash
# The test functions that draw the windows' pictures of docs/, as "suite function": scripts/screenshots.sh
# runs them on Linux and scripts/windows/screenshots.sh under Wine, so that both editions show the same screens.
kpw_picture_functions=(
  "login/tst_login_window screenshotShowsTheLayout"
  "login/tst_login_window waitingLineWhileTheLoginCallRuns"
  "main/tst_main_window screenshots"
  "main/tst_calibration_run screenshots"
  "certificate/tst_certificate_fill pagePictures"
  "certificate/tst_certificate_preview_screens previewOpensAtFullSizeFittingTheScreen"
  "historywindow/tst_history_window screenshots"
)
