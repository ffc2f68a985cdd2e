#!/usr/bin/env bash
# Builds the MSI of an installation tree with wixl (msitools) and signs it (sign.sh):
#   build-msi.sh <installation tree> <version x.y> <out.msi> <console check exe>
# wixl warns about and drops a component's NeverOverwrite and Permanent attributes, which deployment.ini
# needs: a clinic's edited settings must outlive the removal of the old version in a major upgrade, and an
# uninstallation. They are set in the built MSI's Component table with msibuild, before it is signed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$1" && pwd)
version=$2
out=$(realpath -m "$3")
check=$(realpath "$4")
wxs="$out.wxs"
cmake -DROOT="$root" -DOUT="$wxs" -DVERSION="$version" -P "$here/MsiSource.cmake"
rm -f "$out"
# wixl reads the files' sources relative to its working folder only, and warns about the attributes it drops.
(cd "$root" && wixl -a x86 -o "$out" "$wxs" 2>&1 | grep -v -e NeverOverwrite -e Permanent >&2 || true)
[ -f "$out" ] || { echo "build-msi.sh: wixl did not build $out" >&2; exit 1; }
# Permanent (0x10) and NeverOverwrite (0x80).
msibuild "$out" -q "UPDATE \`Component\` SET \`Attributes\` = 144 WHERE \`Component\` = 'c_deployment_ini'"
[ "$(msiinfo export "$out" Component | awk -F'\t' '$1 == "c_deployment_ini" { print $4 }')" = 144 ] ||
  { echo "build-msi.sh: deployment.ini's component is not Permanent and NeverOverwrite" >&2; exit 1; }
# No installation, upgrade or removal over a running console: the check runs before InstallValidate (and so
# before an upgrade removes the older version), with the UI level, and fails the installation when a console
# runs. wixl builds no custom action from a Binary row (it writes one without its source), so the Binary row,
# the custom action (type 2: an EXE from the Binary table, waited for, its exit code checked) and its place in
# the sequence are added with msibuild.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/Binary"
cp "$check" "$work/Binary/ConsoleCheck.ibd"
printf 'Name\tData\r\ns72\tv0\r\nBinary\tName\r\nConsoleCheck\tConsoleCheck.ibd\r\n' >"$work/Binary.idt"
(cd "$work" && msibuild "$out" -i Binary.idt)
msibuild "$out" -q "INSERT INTO \`CustomAction\` (\`Action\`, \`Type\`, \`Source\`, \`Target\`) VALUES ('RefuseWhileConsoleRuns', 2, 'ConsoleCheck', '[UILevel]')"
msibuild "$out" -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('RefuseWhileConsoleRuns', 1390)"
bash "$here/sign.sh" "$out"
