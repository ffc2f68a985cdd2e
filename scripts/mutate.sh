#!/usr/bin/env bash
# Plants one plausible mistake at a time in a copy of the tree, builds the fast analysis suites
# (tst_phantom_exact, tst_phantom_analysis, tst_phantom_smoothing, tst_scan_frames) and runs them: a mistake that no test notices shows
# where the tests are weaker than the code. Takes a few minutes, so it is not part of CI; run it by hand when
# the analysis or its tests change and put its last output in docs/analysis.md.
#
#   bash scripts/mutate.sh [--keep] [--list] [--diff] [NAME...]
#
# NAME selects mutants (default: all). --list prints the mutants without running them, --diff shows each
# mutant's change to its file without building. --keep leaves the temporary copy and its build for a look. Exits 1 when a mistake is not caught or a mutant claimed to change
# no output is caught after all, 2 when a mutant no longer applies or builds (the list needs mending).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

keep=0
list=0
diff=0
selected=()
for arg in "$@"; do
  case "$arg" in
    --keep) keep=1 ;;
    --list) list=1 ;;
    --diff) diff=1 ;;
    -*) echo "usage: $0 [--keep] [--list] [--diff] [NAME...]" >&2; exit 2 ;;
    *) selected+=("$arg") ;;
  esac
done

# ---------------------------------------------------------------------------------------------------------
# The mistakes. Each is one Perl substitution on one file that must match exactly once.
#   mutant NAME FILE SUBSTITUTION DESCRIPTION
#   equivalent NAME FILE SUBSTITUTION DESCRIPTION WHY-NO-OUTPUT-CHANGES
# ---------------------------------------------------------------------------------------------------------
names=() files=() edits=() notes=() whys=()
mutant() { names+=("$1") files+=("$2") edits+=("$3") notes+=("$4") whys+=(""); }
equivalent() { names+=("$1") files+=("$2") edits+=("$3") notes+=("$4") whys+=("$5"); }

A=calibration/PhantomAnalysis.cpp
T=calibration/PhantomTrace.cpp
S=calibration/PhantomSmoothing.cpp
R=calibration/PhantomSmoothRow.inc
F=calibration/ScanFrames.cpp
C=calibration/CalibrationResults.cpp

# Geometry of the slice.
mutant span-truncated $A 's/span = Round\(TraceSpanCm/span = Truncate(TraceSpanCm/' \
  'the trace span truncated instead of rounded'
mutant pixel-size-double $A \
  's/const float pixelCm = PictureDepthCm \/ static_cast<float>\(input.height\);/const float pixelCm = static_cast<float>(16.43 \/ input.height);/' \
  'the pixel size divided in double (16.43 / height) and then stored as a float'
mutant pixel-size-all-double $A 's/const float pixelCm = PictureDepthCm \/ static_cast<float>\(input.height\);/const double pixelCm = 16.43 \/ input.height;/' \
  'the pixel size and everything computed from it in double'
equivalent pixel-size-via-double $A \
  's/const float pixelCm = PictureDepthCm \/ static_cast<float>\(input.height\);/const float pixelCm = static_cast<float>(static_cast<double>(PictureDepthCm) \/ input.height);/' \
  'the float depth divided by the height in double, then stored as a float' \
  'a double carries more than twice the bits of a float plus two, so rounding the quotient twice gives the correctly rounded float quotient'
mutant row-mid-rounded $A 's/rowMid = Truncate\(/rowMid = Round(/' 'the middle depth line rounded instead of truncated'
mutant row-end-rounded $A 's/rowEnd = Truncate\(/rowEnd = Round(/' 'the end of the depth window rounded instead of truncated'
equivalent row-start-floor $A 's/rowStart = Truncate\(WindowTopCm \/ pixelCm\)/rowStart = static_cast<int32_t>(std::floor(WindowTopCm \/ pixelCm))/' \
  'the start of the depth window by floor instead of truncation' \
  'the quotient is positive, where floor and truncation agree'

# Smoothing and threshold.
mutant threshold-divisor $S 's/static_cast<float>\(rowEnd - rowStart \+ 1\)/static_cast<float>(rowEnd - rowStart)/' \
  'the threshold divided by the number of values summed'
mutant threshold-sum-to-rowEnd $S 's/for \(int32_t r = rowStart; r < rowEnd;\)/for (int32_t r = rowStart; r <= rowEnd;)/' \
  'the threshold sum taken over rowEnd too'
mutant threshold-rows-shifted $S 's/LoadFloats\(&centrePixels\[l\]\[r - 2 \+ k\]\)/LoadFloats(&centrePixels[l][r - 1 + k])/' \
  'the centre column values of the threshold, four rows at a time, taken one row lower'
mutant threshold-strict $S 's/return std::bit_cast<int32_t>\(threshold\) - 1;/return std::bit_cast<int32_t>(threshold);/' \
  'a smoothed value equal to the threshold made 0'
mutant threshold-zero-unreached $S 's/return threshold <= 0.0f \? -1 :/return threshold <= 0.0f ? 0 :/' \
  'a threshold of 0 not reached by a smoothed 0'
mutant border-threshold-strict $S 's/out\[c\] = in\[c\] >= level \? 1 : 0;/out[c] = in[c] > level ? 1 : 0;/' \
  'an unsmoothed border value equal to the threshold made 0 (the sides of the picture)'
mutant border-rows-strict $S 's/_mm_set1_epi8\(static_cast<char>\(level\)\)/_mm_set1_epi8(static_cast<char>(level + 1))/' \
  'an unsmoothed border value equal to the threshold made 0 (the first and last rows, sixteen at a time)'
mutant border-level-strict $S 's/!\(static_cast<float>\(level\) >= threshold\)/!(static_cast<float>(level) > threshold)/' \
  'the least border value reaching the threshold taken one too high where the threshold is a whole number'
mutant smoothing-last-row $S 's/r >= 3 && r <= rows - 5 && cols > 7/r >= 3 \&\& r <= rows - 6 \&\& cols > 7/' \
  'the last smoothed row given its pixel values'
mutant first-product-skipped $R 's/k == 0 && l == 0 \? product/k == 0 \&\& l == 1 ? product/' \
  "each sum started at its second product, the first one lost"
mutant product-unweighted $R 's/product\[b\] = weight \* pixel\[b\];/product[b] = pixel[b];/' \
  'the products left unweighted'
mutant widen-tail-skipped $R 's/if \(c < cols\) \{/if (c + 16 < cols) {/' \
  "the last pixels of a row, past the whole sixteens, not widened (the ring's older row read instead)"
mutant band-last-row-unwidened $R 's/WidenRows\(pixels, stride, cols, t0 \+ 1, t1 \+ 1\);/WidenRows(pixels, stride, cols, t0 + 1, t1);/' \
  "the last input row of a band not widened in time (the ring's older row read instead)"
mutant input-columns-shifted $R 's/return bandPixels\[t - t0\] \+ column \+ 1;/return bandPixels[t - t0] + column;/' \
  'the input columns of an output taken one column to the left'
mutant strip-sums-dropped $R 's/\n    std::memcpy\(&state, &sum, sizeof sum\);\n/\n/' \
  'the sums in progress at the end of a band not kept for the next band'
mutant whole-vectors-written $R 's/std::min\(LaneCount, lanes - b \* LaneCount\)\);/LaneCount);/' \
  'the last vector of a row written whole, past the used columns'
equivalent sums-not-in-step $R 's/__asm__\("" : "\+x"\(vector\)\);/(void)vector;/' \
  'the sums no longer held in registers after each column offset' \
  'only the order in which the processor is handed the adds changes; each sum keeps its terms and their order'
equivalent wide-one-vector-strips $S 's/LaneCount = 8;\nconstexpr int32_t StripVectors = VectorRegisters \/ 8;/LaneCount = 8;\nconstexpr int32_t StripVectors = 1;/' \
  'the wide code sweeping strips of one vector' \
  'which columns are summed together changes the loads, not the terms of a sum or their order'
equivalent bands-of-30 $S 's/constexpr int32_t BandRows = 60;/constexpr int32_t BandRows = 30;/' \
  'bands of 30 input rows instead of 60' \
  'the sums of a strip go on across bands, so where a band ends changes the loads, not the terms of a sum or their order'
mutant kernel-centre $S 's/\{0.0278f, 0.0833f, 0.1111f, 0.0833f, 0.0278f\}/{0.0278f, 0.0833f, 0.1112f, 0.0833f, 0.0278f}/' \
  'the kernel centre weight 0.1112 instead of 0.1111'
mutant gather-past-width $T 's/if \(col < 0 \|\| col >= binary.cols\) \{/if (col < 0) {/' \
  'the trace reads the columns past the used width (what an earlier, wider slice left there)'
mutant marker-past-width $T 's/\n *if \(markers\[i\].col >= binary.cols\) continue;//' \
  'a boundary point past the last column marked in the picture'
equivalent threshold-border-test $S 's/if \(r < 3 \|\| r > rows - 5 \|\| c < 3 \|\| c > cols - 5\) return pixel\(r, c\);/if (r < 3 || r > rows - 4 || c < 3 || c > cols - 4) return pixel(r, c);/' \
  'the border test of the threshold sum one pixel off' \
  'the threshold reads the centre column of the depth window, never within five pixels of a border of a picture the analysis accepts'

# Boundary trace.
mutant trace-threshold-strict $T 's/response >= TraceThreshold/response > TraceThreshold/' \
  'a boundary response of exactly 24 not taken as a point'
mutant trace-threshold-23 $T 's/TraceThreshold = 24;/TraceThreshold = 23;/' 'the boundary threshold 23'
mutant tie-keeps-lower-row $T 's/response > best\)/response >= best)/' 'a tie keeps the lower point'
mutant jump-inclusive $T 's/> LargestRowJump\)/>= LargestRowJump)/' 'a jump of exactly 5 rows ends the trace'
mutant jump-six $T 's/LargestRowJump = 5;/LargestRowJump = 6;/' 'a jump of 6 rows allowed'
mutant misses-inclusive $T 's/\+\+misses > MissesAllowed/++misses >= MissesAllowed/' 'the 20th miss ends the trace'
mutant misses-reset $T 's/(markers\[markerCount\+\+\] = \{bestRow, bestCol\};)/$1\n            misses = 0;/' \
  "the trace's misses reset at each point instead of counted over the whole trace"
mutant miss-keeps-previous-row $T 's/previousRow = bestRow;\n        if \(bestCol > 0\) \{/if (bestCol > 0) {\n            previousRow = bestRow;/' \
  'a miss that does not set the previous row'
mutant last-row-rowStart $T 's/int32_t lastRow = \(rowStart \+ rowEnd\) \/ 2;/int32_t lastRow = rowStart;/' \
  'the last row starting at rowStart'
mutant trace-two-past-span $T 's/target \+ 3 : target - 3/target + 2 : target - 2/' 'the trace ends 2 columns past the span'
mutant marker-at-column-0 $T 's/if \(bestCol > 0\)/if (bestCol >= 0)/' 'a point in column 0 marked and not counted as a miss'
mutant right-trace-first $A 's/(const TraceResult left = TraceEdge\(-1, binary, rowStart, rowEnd, span\);)\n(\s*)(const TraceResult right = TraceEdge\(\+1, binary, rowStart, rowEnd, span\);)/$3\n$2$1/' \
  'the right side traced first'
equivalent markers-at-once $T 's/markers\[markerCount\+\+\] = \{bestRow, bestCol\};/for (int32_t dr = -1; dr <= 1; ++dr) if (bestCol < binary.cols) binary.at(bestRow + dr, bestCol) = BoundaryMarker;/' \
  'the markers written as each point is found instead of after the side' \
  'the columns are gathered ahead of the trace, so no response of the side reads a column it has marked'

# Width, tilt and off-centre distance.
mutant half-not-halved $A 's/static_cast<float>\(half\) \* pixelCm/static_cast<float>(widthCols) \/ 2.0f * pixelCm/' \
  'the radius from the traced width without integer halving'
mutant tilt-signed $A 's/std::abs\(left.lastRow - right.lastRow\)/(left.lastRow - right.lastRow)/' \
  'the tilt without the absolute value'
mutant cube-root-cbrt $A 's/std::pow\(input.scaleFactor, CubeRootExponent\)/std::cbrt(input.scaleFactor)/' \
  'the cube root of the scale factor by cbrt instead of the power 0.33333334'
mutant off-centre-right-only $A 's/std::fabs\(leftMm - rightMm\)/(leftMm - rightMm)/' \
  'the off-centre distance without the absolute value'

# Volume and limits.
mutant sphere-factor-double $A 's/constexpr float SphereFactor = 1.3333334f \* 3.1415927f;/constexpr double SphereFactor = 4.0 \/ 3.0 * 3.14159265358979;/' \
  '4/3 pi in double'
mutant sphere-not-rounded $A 's/ \+ 0.5L\)/)/' 'the sphere volume truncated instead of rounded'
equivalent branch-inclusive $A 's/0.1f \* x > 20.0f/0.1f * x >= 20.0f/' \
  'the relative limits taken from exactly 200 ml' \
  '0.1 X rounds to 20 only for X within a few millionths of 200, where 0.9 X and X - 20 both round to 180 and 1.1 X and X + 20 to 220'
mutant lower-truncated $A 's/lower = Round\(0.9f \* x\);/lower = Truncate(0.9f * x);/' 'the lower limit truncated'
mutant limits-unscaled $A 's/Round\(static_cast<float>\(upper\) \* scaleFactor\)/upper/' 'the upper limit not scaled back'
mutant expected-from-E $A 's/return \{Round\(scaleFactor \* x\),/return {Round(expectedVolume),/' \
  'the expected value rounded from E instead of F x X'

# Judging.
mutant band-45-inclusive $A 's/expectedVolume < 45\)/expectedVolume <= 45)/' 'the band bound 45 made inclusive'
mutant band-70-inclusive $A 's/expectedVolume < 70\)/expectedVolume <= 70)/' 'the band bound 70 made inclusive'
mutant band-120-inclusive $A 's/expectedVolume < 120\)/expectedVolume <= 120)/' 'the band bound 120 made inclusive'
mutant band-270-inclusive $A 's/expectedVolume < 270\)/expectedVolume <= 270)/' 'the band bound 270 made inclusive'
mutant band-520-inclusive $A 's/expectedVolume < 520\)/expectedVolume <= 520)/' 'the band bound 520 made inclusive'
mutant band-1200-inclusive $A 's/expectedVolume < 1200\)/expectedVolume <= 1200)/' 'the band bound 1200 made inclusive'
mutant band-low-exclusive $A 's/band->low <= measured/band->low < measured/' "the band's low bound exclusive"
mutant passed-upper-exclusive $A 's/measured <= limits.upper,/measured < limits.upper,/' 'the upper limit exclusive for passing'
mutant air-sum-1-tolerated $A 's/AirSum\(binary\) != 0/AirSum(binary) > 1/' 'an air sum of 1 tolerated'
mutant air-last-column $A 's/for \(int32_t c = window\[0\]; c <= window\[1\]; \+\+c\)/for (int32_t c = window[0]; c < window[1]; ++c)/' \
  "the air windows' last column not summed"
mutant air-last-row $A 's/r <= AirLastRow; \+\+r\)\n(\s*)sum \+=/r < AirLastRow; ++r)\n$1sum +=/' \
  "the air windows' last row not summed"

# Marked picture and pictures that cannot be measured.
mutant air-windows-under-lines $A 's/(\n    for \(const int32_t r : \{rowEnd, rowMid, rowStart\}\)\n.*?\n)(    \/\/ Painted after.*?\n(?:.*\n){4})/\n$2$1/' \
  'the air windows painted before the depth lines'
mutant geometry-104-rows $A 's/input.height > AirLastRow/input.height >= AirLastRow/' 'a picture of 104 rows accepted'

# Slices and the cross-slice rules.
mutant slice-mean-rounding $F 's/\+ 4\) \/ 8\)/+ 3) \/ 8)/' 'the weighted mean of the frames rounded down at one half'
mutant slice-rows-kept $F 's/target \+ std::ptrdiff_t\(height - 1 - r\) \* SliceStride/target + std::ptrdiff_t(r) * SliceStride/' \
  'the frame rows not reversed'
mutant order-equal-allowed $C 's/>= outcome.reportedVolumes\[i \+ 1\]/> outcome.reportedVolumes[i + 1]/' \
  'two equal neighbouring volumes allowed'

# ---------------------------------------------------------------------------------------------------------

if [ "$list" = 1 ]; then
  for i in "${!names[@]}"; do
    printf '%-26s %-36s %s\n' "${names[$i]}" "${files[$i]}" "${notes[$i]}"
    [ -n "${whys[$i]}" ] && printf '%-26s %-36s   changes no output: %s\n' "" "" "${whys[$i]}"
  done
  exit 0
fi

for name in "${selected[@]}"; do
  found=0
  for n in "${names[@]}"; do [ "$n" = "$name" ] && found=1; done
  [ "$found" = 1 ] || { echo "no mutant named $name (see --list)" >&2; exit 2; }
done
wanted() {
  [ "${#selected[@]}" = 0 ] && return 0
  local n
  for n in "${selected[@]}"; do [ "$n" = "$1" ] && return 0; done
  return 1
}

# Plants mutant i in the file given; fails when the text to change is not there.
plant() {
  MUTATION=${edits[$1]} perl -0777 -pi -e '$done = eval $ENV{MUTATION}; die $@ if $@;
      END { $? = $done ? 0 : 3 }' "$2"
}

if [ "$diff" = 1 ]; then
  scratch=$(mktemp)
  trap 'rm -f "$scratch"' EXIT
  for i in "${!names[@]}"; do
    wanted "${names[$i]}" || continue
    cp "$here/${files[$i]}" "$scratch"
    echo "== ${names[$i]}"
    plant "$i" "$scratch" || echo "(does not apply)"
    diff -u --label "a/${files[$i]}" --label "b/${files[$i]}" "$here/${files[$i]}" "$scratch" || true
  done
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kpw-mutants.XXXXXX")
if [ "$keep" = 1 ]; then
  echo "copy and build kept in $work"
else
  trap 'rm -rf "$work"' EXIT
fi

# The working copy as it stands (tracked and new files, not what git ignores).
git -C "$here" ls-files -z --cached --others --exclude-standard |
  (cd "$here" && while IFS= read -r -d '' f; do [ -f "$f" ] && printf '%s\0' "$f"; done) |
  tar -C "$here" --null -T - -cf - | tar -C "$work" -xf - --one-top-level=src
src="$work/src"
build="$work/build"
suites=(tst_phantom_exact tst_phantom_analysis tst_phantom_smoothing tst_scan_frames)

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKPW_BUILD_BENCH=OFF \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; exit 2; }

# The build machine is shared: at most six compilers at once.
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6
build_suites() {
  cmake --build "$build" --parallel "$jobs" --target "${suites[@]}" >"$work/build.log" 2>&1
}

# Runs the suites; prints the failed test functions (at most three), or nothing when all passed. Returns 1
# when something failed.
run_suites() {
  local suite failed="" status=0
  for suite in "${suites[@]}"; do
    local log="$work/$suite.log"
    # A mistake may make a trace or a loop run much longer; a stuck suite counts as a failure.
    if ! (cd "$build" && QT_QPA_PLATFORM=offscreen HOME="$work/home" \
      timeout 300 "$build/tests/calibration/$suite" >"$log" 2>&1); then
      status=1
      local fails
      # "FAIL!  : Class::function(data row) message": the first failed row of each function, three at most.
      fails=$(perl -ne 'if (/^FAIL!  : \w+::(\w+)(\(.*?\)) / && !$seen{$1}++) { print "$1$2\n" }' "$log" |
        head -3 | paste -sd ';' - | sed 's/;/; /g')
      failed+="${failed:+; }${fails:-$suite crashed or timed out}"
    fi
  done
  printf '%s' "$failed"
  return "$status"
}

echo "building the suites on the unchanged copy..."
build_suites || { cat "$work/build.log" >&2; exit 2; }
if ! failures=$(run_suites); then
  echo "the suites fail without any mistake planted: $failures" >&2
  exit 2
fi

results=()
survivors=0
broken=0
count=0
for i in "${!names[@]}"; do
  name=${names[$i]}
  wanted "$name" || continue
  count=$((count + 1))
  file="$src/${files[$i]}"
  cp "$file" "$work/original"
  if ! plant "$i" "$file" || cmp -s "$file" "$work/original"; then
    verdict="DOES NOT APPLY"
    detail="${files[$i]} no longer holds the text"
    broken=$((broken + 1))
  elif ! build_suites; then
    verdict="DOES NOT BUILD"
    detail="see $work/build.log with --keep"
    broken=$((broken + 1))
    [ "$keep" = 1 ] && cp "$work/build.log" "$work/build-$name.log"
  elif failures=$(run_suites); then
    if [ -n "${whys[$i]}" ]; then
      verdict="no output"
      detail="changes no output: ${whys[$i]}"
    else
      verdict="NOT CAUGHT"
      detail="${notes[$i]}"
      survivors=$((survivors + 1))
    fi
  else
    if [ -n "${whys[$i]}" ]; then
      verdict="CAUGHT (?)"
      detail="claimed to change no output, yet: $failures"
      survivors=$((survivors + 1))
    else
      verdict="caught"
      detail="$failures"
    fi
  fi
  # A fresh time stamp, so that the next build recompiles the restored file.
  cp "$work/original" "$file"
  touch "$file"
  line=$(printf '%-14s %-26s %s' "$verdict" "$name" "$detail")
  echo "$line"
  results+=("$line")
done

echo
echo "$count mutants; $survivors not as expected; $broken that no longer apply or build"
if [ "$broken" -gt 0 ]; then exit 2; fi
if [ "$survivors" -gt 0 ]; then exit 1; fi
exit 0
