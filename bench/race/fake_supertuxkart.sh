#!/bin/sh
# A stand-in for SuperTuxKart in race_bench's own tests: checks it runs in a
# fresh home with the benchmark's arguments and prints a profile race's
# closing lines, colour escapes and all, or its banner for --version.
# FAKE_PEER picks the outcome: ok (default), fail, short (12 results).
if [ "$*" = "--version" ]; then
    printf '\033[0;;m\033[0m[info   ] main: SuperTuxKart, 1.4.\n'
    exit 0
fi
[ "$*" = "--no-graphics --profile-laps=3 --numkarts=13 --track=lighthouse --race-now" ] || {
    echo "fake supertuxkart: unexpected arguments: $*" >&2
    exit 2
}
case "$HOME" in /tmp/* | "$TMPDIR"/*) ;; *) echo "fake supertuxkart: HOME $HOME is not temporary" >&2; exit 2 ;; esac
[ "$XDG_CONFIG_HOME" = "$HOME/.config" ] && [ "$XDG_DATA_HOME" = "$HOME/.local/share" ] || exit 2
[ "$(ls -A "$HOME")" = run ] && [ -d "$XDG_RUNTIME_DIR" ] || { echo "fake supertuxkart: home not fresh" >&2; exit 2; }
mkdir "$XDG_CONFIG_HOME" && touch "$XDG_CONFIG_HOME/used"
[ "${FAKE_PEER:-ok}" = fail ] && { echo "fake supertuxkart: no such track" >&2; exit 1; }
e=$(printf '\033')
echo "${e}[0;;m${e}[0m[verbose  ] profile: Number of frames: 21534 time 5.549000, Average FPS: 3880.698975"
echo "${e}[0;;m${e}[0m[verbose  ] profile: name start_position end_position time average_speed top_speed"
n=13
[ "${FAKE_PEER:-ok}" = short ] && n=12
i=1
while [ $i -le $n ]; do
    echo "${e}[0;;m${e}[0m[verbose  ] profile: kart$i Skidding $i $((n + 1 - i)) $((166 + i)).432 15.1 21.2 0"
    i=$((i + 1))
done
echo "${e}[0;;m${e}[0m[verbose  ] profile: min 167.432000  max $((166 + n)).432739  av 173.432000"
echo "${e}[0;;m${e}[0m[verbose  ] profile: Skidding    1   2 160.64 16.43 21.25"
exit 0
