# shellcheck shell=bash
# The test functions that draw the windows' pictures of docs/, as "suite function [NAME=VALUE...]" (settings of
# the test's environment): scripts/screenshots.sh runs them on Linux and scripts/windows/screenshots.sh under
# Wine, so that both editions show the same screens. The History windows are drawn from the runs of the
# history journey, on both of the operators' screens (KPW_JOURNEY_HISTORY, which scripts/screenshots.sh sets).
kpw_picture_functions=(
  "login/tst_login_window screenshotShowsTheLayout"
  "login/tst_login_window waitingLineWhileTheLoginCallRuns"
  "main/tst_main_window screenshots"
  "main/tst_calibration_run screenshots"
  "certificate/tst_certificate_fill pagePictures"
  "certificate/tst_certificate_preview_screens previewOpensAtFullSizeFittingTheScreen"
  "main/tst_windows_on_screens journeyHistoryPictures KPW_TEST_SCREEN=1280x1024"
  "main/tst_windows_on_screens journeyHistoryPictures KPW_TEST_SCREEN=1024x768"
)
