#!/bin/sh
# A stand-in for race_headless in race_bench's own tests: checks it gets the
# benchmark's race and prints the closing summary a race_headless run does.
# FAKE_RACE picks the outcome: ok (default), slow (under 100x real time),
# fail, crash, no-menu, lap1, racers, garbled.
[ "$1 $2 $3 $4 $5 $6 $7 $8 $9" = "--track 6 --cars 12 --laps 3 --seed 1 --disc" ] && [ $# -eq 10 ] || {
    echo "fake race_headless: unexpected arguments: $*" >&2
    exit 1
}
[ -d "${10}" ] || { echo "fake race_headless: no disc at ${10}" >&2; exit 1; }
case "${FAKE_RACE:-ok}" in
fail) echo "race_headless: race not finished within the tick limit" >&2; exit 1 ;;
crash) kill -SEGV $$ ;;
esac
echo " 1  car 3  #7  Driver One  3 laps  2:01.400"
echo "race-ticks 10909"
echo "race-seconds 181.817"
case "${FAKE_RACE:-ok}" in
slow) echo "wall-seconds 2.000000" ;;
*) echo "wall-seconds 0.987654" ;;
esac
case "${FAKE_RACE:-ok}" in
racers) echo "racers 11" ;;
*) echo "racers 12" ;;
esac
case "${FAKE_RACE:-ok}" in
racers) echo "finishers 11" ;;
*) echo "finishers 12" ;;
esac
case "${FAKE_RACE:-ok}" in
lap1 | racers) echo "past-lap-1 11" ;;
garbled) echo "past-lap-1 twelve" ;;
*) echo "past-lap-1 12" ;;
esac
case "${FAKE_RACE:-ok}" in
no-menu) echo "post-race-menu no" ;;
*) echo "post-race-menu yes" ;;
esac
exit 0
