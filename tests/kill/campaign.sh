#!/usr/bin/env bash
# campaign.sh - the kill campaign, run by hand: a process changing an engine file is killed
# with SIGKILL at a random moment, again and again, and after each kill the file is checked.
#
#   tests/kill/campaign.sh [--mode engine|wcinstall|overwrite] [--kills N] [--max-ms MS] [--seed S]
#                          [--build DIR] [--dir DIR] [--disc DIR] [--empty-files] [--shared]
#                          [--keep]
#
# engine (the default): kill_writer makes journalled engine changes, one call or one batch
#   a step, logging each step it completes.  One round in three a second writer is killed too,
#   within 30 ms of its start, while its open replays the journal.  After each kill: the next
#   open recovers (replays the journal), the file holds the state after the last completed step or after the step
#   under way, per the log (kill_writer verify), and `isamtool check` finds it clean.  The
#   writer goes on from there in the next round, so the file grows over the campaign.
# wcinstall: wcinstall runs of the disc (default: the sample disc the build made) into one
#   installation are killed.  The install journals ALLFILES (ALLFILES.DIA), each file's record
#   and keys one batch, up to 256 files a commit unit.  One killed run in three a second run is
#   killed within 30 ms of its start, while its open replays the journal.  After the kill(s):
#   one round in four `wcinstall --reindex` rebuilds the pair first, the journal left pending
#   (it must set the journal aside with the old pair); then the next open recovers (replays
#   the journal), `isamtool check` is clean, and ALLFILES holds exactly the first m records of
#   an uninterrupted run into a reference installation, records and every index entry
#   (kill_writer prefix), m being no less than the count before, no more than that plus the
#   files the runs began, and no less than the count before plus the files the run began
#   less one unit; a run that ended by itself registered every file it began, its summary
#   says it registered each missing file once and skipped the others.  --disc names another
#   disc (the synthetic one of 10,000 files: build/synthetic-disc, made by `ninja
#   synthetic_disc`), --empty-files installs in empty-file mode, --shared makes the rounds'
#   runs shared installs, as beside a running board (network mode 2, each file's record and
#   keys one batch held in the exclusive state; the reference run is not shared).  One round in eight the run is
#   not killed but its standard output closed after a few lines (wcinstall | head), one in eight
#   it is hung up twice at a random moment (as a closed terminal and its shell hang it up): it
#   must then end by itself, through its end, with no journal pending and every file it says it
#   registered in ALLFILES.  After every round each record's file must be in the area the record
#   names (kill_writer files).  At the end a run without a kill completes the installation,
#   registering each file left once; it must then check clean and equal the reference, the
#   area directories included.
# overwrite: an installation complete with every category in one area each (assignment A) is
#   installed again with --overwrite, each round into A or into B (every category one area
#   further on), and killed; one round in three with --backup.  After each kill: the next open
#   recovers, `isamtool check` is clean, every record is A's or B's byte for byte with exactly
#   its keys (kill_writer mixed), every record's file is in the area the record names
#   (kill_writer files: an old copy goes only once its unit has committed), and a backup, when
#   both its files are there, checks clean and is the pair as the run's open found it or the
#   backup before it.  At the end an uninterrupted run into B must equal the reference of an
#   uninterrupted A-then-B, every file of its areas included, with no working file left (a unit
#   undone by a kill may leave the copies it had made in the other areas, unregistered).
#
# A kill comes after a random 0..MS milliseconds (default 150 for engine, 400 for wcinstall).
# Prints one line per kill and the figures at the end; exits 1 when any check failed.  The
# files of a failed round are kept in DIR/failed-N.  DIR defaults to a new directory in
# /dev/shm (or /tmp), removed at the end unless --keep or a check failed.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
mode=engine kills=300 max_ms= seed=1 build="$here/../../build" dir= disc= keep=0 empty=() shared=()
while (($#)); do
    case $1 in
        --mode) mode=$2; shift 2 ;;
        --kills) kills=$2; shift 2 ;;
        --max-ms) max_ms=$2; shift 2 ;;
        --seed) seed=$2; shift 2 ;;
        --build) build=$2; shift 2 ;;
        --dir) dir=$2; shift 2 ;;
        --disc) disc=$2; shift 2 ;;
        --keep) keep=1; shift ;;
        --empty-files) empty=(--empty-files); shift ;;
        --shared) shared=(--shared); shift ;;
        *) sed -n '2,55p' "$0" >&2; exit 2 ;;
    esac
done
build=$(cd "$build" && pwd) || exit 2
writer=$build/tests/kill/kill_writer
isamtool=$build/tools/isamtool/isamtool
for p in "$writer" "$isamtool"; do
    [[ -x $p ]] || { echo "campaign: $p is not built (ninja -C $build kill_writer isamtool)" >&2; exit 2; }
done
if [[ -z $dir ]]; then
    base_tmp=/tmp
    [[ -w /dev/shm ]] && base_tmp=/dev/shm
    dir=$(mktemp -d "$base_tmp/bmc-kill-XXXXXX")
else
    mkdir -p "$dir"
fi
RANDOM=$seed
failures=0

# Sleeps a random 0..$1 milliseconds.
random_sleep() {
    local ms=$(( (RANDOM * 32768 + RANDOM) % ($1 + 1) ))
    sleep "$(printf '%d.%03d' $((ms / 1000)) $((ms % 1000)))"
}

# Starts "$@" in the background, kills it at a random moment; sets `ended` to "killed" or
# "finished" (the process ended before the kill, with status `rc`).
run_and_kill() {
    local ms=$1
    shift
    "$@" &
    local pid=$!
    random_sleep "$ms"
    if kill -KILL "$pid" 2>/dev/null; then
        wait "$pid" 2>/dev/null
        rc=$?
        ended=killed
        ((rc == 137)) || ended=finished
    else
        wait "$pid" 2>/dev/null
        rc=$?
        ended=finished
    fi
}

keep_failed() {
    local n=$1
    shift
    mkdir -p "$dir/failed-$n"
    cp -r "$@" "$dir/failed-$n/" 2>/dev/null
    failures=$((failures + 1))
}

engine_campaign() {
    local max=${max_ms:-150}
    local base=$dir/T log=$dir/log
    local before=0 after=0 at_start=0 finished=0 steps=0 batches=0 second=0 i
    : > "$log"
    # The pair is made (no journalled operation) before the first kill.
    KILL_WRITER_STEPS=0 "$writer" run "$base" "$log" "$seed" || { echo "campaign: the writer cannot start" >&2; exit 2; }
    for ((i = 1; i <= kills; i++)); do
        run_and_kill "$max" "$writer" run "$base" "$log" "$((seed * 100000 + i))"
        if [[ $ended == finished ]]; then
            finished=$((finished + 1))
            echo "kill $i: the writer ended by itself ($rc)"
            keep_failed "$i" "$base".* "$log"
            break
        fi
        # One round in three, a second writer is killed within 0..30 ms of its start, while its
        # open replays the journal the first one left (or just after).
        if ((RANDOM % 3 == 0)); then
            run_and_kill 30 "$writer" run "$base" "$log" "$((seed * 100000 + i + 50000))"
            if [[ $ended == finished ]]; then
                echo "kill $i: the second writer ended by itself ($rc)"
                keep_failed "$i" "$base".* "$log"
                break
            fi
            second=$((second + 1)) second_now=$ended
        fi
        mkdir -p "$dir/round"
        cp "$base".* "$dir/round/" 2>/dev/null
        local out check
        if ! out=$("$writer" verify "$base" "$log" 2>&1); then
            echo "kill $i: FAILED: $out"
            keep_failed "$i" "$dir/round" "$log"
            break
        fi
        if ! check=$("$isamtool" check "$base" 2>&1); then
            echo "kill $i: FAILED check: $check"
            keep_failed "$i" "$dir/round" "$log"
            break
        fi
        case $out in
            before\ 0*) at_start=$((at_start + 1)) ;;
            before*) before=$((before + 1)) ;;
            after*) after=$((after + 1)) ;;
        esac
        [[ $out =~ ,\ ([0-9]+)\ steps,\ ([0-9]+)\ batches ]] &&
            steps=$((steps + BASH_REMATCH[1])) batches=$((batches + BASH_REMATCH[2]))
        echo "kill $i: $out; ${check##*: }"
    done
    echo "engine: $((i - 1)) of $kills kills recovered and checked: $before during a step, found back at the state before it, $after during a step, found with it complete, $at_start between steps or while the writer started; $second rounds with a second writer killed as it opened; $steps steps completed ($batches of them batches); failures: $failures"
}

# Whether the DIA file holds a journal waiting to be replayed: more than its placeholder byte,
# and not a station area (the word 2000 at offset 1), which a shared run leaves.
journal_waits() {
    [[ -s $1 && $(stat -c %s "$1") -gt 1 && $(od -An -tu2 -j1 -N2 "$1" | tr -d ' ') != 2000 ]]
}

wcinstall_campaign() {
    local max=${max_ms:-400}
    local wcinstall=$build/tools/wcinstall/wcinstall mkwildcat=$build/tools/mkwildcat/mkwildcat
    # The most files one journal unit of the install holds (the install's files_per_unit):
    # what a kill can take back of a run, the file under way included.
    local unit=256
    [[ -n $disc ]] || disc=$build/disc
    [[ -x $wcinstall && -x $mkwildcat && -f $disc/install/dir.dat ]] ||
        { echo "campaign: wcinstall, mkwildcat or the disc $disc is missing" >&2; exit 2; }
    # Every category, spread over the five areas.
    local assign="" n=0 code
    while IFS= read -r line; do
        code=${line:0:8}
        code=${code%% *}
        [[ -n $code ]] || continue
        assign+="${assign:+,}$code=$((n % 5 + 1))"
        n=$((n + 1))
    done < <(tr -d '\r' < "$disc/install/dir.dat")
    "$mkwildcat" "$dir/ref/WC" 'W:\WC' > /dev/null || exit 2
    "$mkwildcat" "$dir/kill/WC" 'W:\WC' > /dev/null || exit 2
    local args=(--disc "$disc" --wildcat 'W:\WC' --assign "$assign" "${empty[@]}")
    local run=("${args[@]}" "${shared[@]}")  # the rounds' runs
    BMC_DRIVES="W=$dir/ref" "$wcinstall" "${args[@]}" > "$dir/ref.log" 2> "$dir/ref.err" ||
        { echo "campaign: the reference run failed: $(tail -3 "$dir/ref.err")" >&2; exit 1; }
    local total skipped0
    total=$(grep -c ' => ' "$dir/ref.log")
    skipped0=$(sed -n 's/.* registered, [0-9]* updated, \([0-9]*\) skipped, .*/\1/p' "$dir/ref.log")
    local base=$dir/kill/WC/DATA/ALLFILES ref=$dir/ref/WC/DATA/ALLFILES
    local m=0 i reindexed=0 reindexed_pending=0 journal=0 complete=0 second=0 undone=0
    local began began2 ended1 rc1 got out pending low high summary second_now reindex_now
    # Checks the summary of a run that ended by itself with m files registered before it:
    # every file not registered yet registered once, every other one skipped.
    finished_run_ok() {
        local before=$1 log=$2 want
        want="$((total - before)) registered, 0 updated, $((before + skipped0)) skipped, 0 failed"
        summary=$(tail -1 "$log")
        [[ $summary == "$want" ]] || { summary="\"$summary\", expected \"$want\""; return 1; }
    }
    local kind said n_said pipes=0 hangups=0
    for ((i = 1; i <= kills; i++)); do
        kind=kill
        case $((RANDOM % 8)) in
            0) kind=pipe ;;
            1) kind=hangup ;;
        esac
        if [[ $kind == pipe ]]; then
            # Standard output read for a few lines only: the next write fails and the run stops.
            BMC_DRIVES="W=$dir/kill" "$wcinstall" "${run[@]}" 2> "$dir/run.err" |
                head -n $((RANDOM % 20 + 1)) > "$dir/run.log"
            rc=${PIPESTATUS[0]} ended=$kind
            pipes=$((pipes + 1))
        elif [[ $kind == hangup ]]; then
            # Two hang-ups at once: one request, taken between files.
            BMC_DRIVES="W=$dir/kill" "$wcinstall" "${run[@]}" > "$dir/run.log" 2> "$dir/run.err" &
            local hpid=$!
            random_sleep "$max"
            kill -HUP "$hpid" 2>/dev/null
            kill -HUP "$hpid" 2>/dev/null
            wait "$hpid"
            rc=$? ended=$kind
            hangups=$((hangups + 1))
        else
            BMC_DRIVES="W=$dir/kill" run_and_kill "$max" "$wcinstall" "${run[@]}" \
                > "$dir/run.log" 2> "$dir/run.err"
        fi
        began=$(grep -c ' => ' "$dir/run.log")
        # A hang-up before the run took signals ends the program as a kill would.
        [[ $kind == hangup && $rc -eq 129 ]] && ended=killed
        ended1=$ended rc1=$rc began2=0 second_now= reindex_now=0 n_said=-1
        if [[ $ended1 == pipe || $ended1 == hangup ]]; then
            # It ended by itself: finished (0), or stopped (1) with its summary.
            if ((rc1 == 0)); then
                n_said=$((total - m))
            else
                said=$(grep -h ' registered, ' "$dir/run.log" "$dir/run.err" | tail -1)
                if ! [[ $rc1 -eq 1 && $said =~ ^([0-9]+)\ registered,\ 0\ updated,\ [0-9]+\ skipped,\ 0\ failed,\ stopped ]]; then
                    echo "kill $i: FAILED: the $kind round ended with $rc1: \"$said\""
                    mkdir -p "$dir/round"; cp "$base".* "$dir/run.log" "$dir/run.err" "$dir/round/" 2>/dev/null
                    keep_failed "$i" "$dir/round"
                    break
                fi
                n_said=${BASH_REMATCH[1]}
            fi
            if journal_waits "$base.DIA"; then
                echo "kill $i: FAILED: the $kind round left a journal pending"
                mkdir -p "$dir/round"; cp "$base".* "$dir/round/" 2>/dev/null
                keep_failed "$i" "$dir/round"
                break
            fi
        fi
        rm -rf "$dir/round"
        mkdir -p "$dir/round"
        cp "$base".* "$dir/run.log" "$dir/run.err" "$dir/round/" 2>/dev/null
        if [[ $ended1 == finished ]] && ! finished_run_ok "$m" "$dir/run.log"; then
            echo "kill $i: FAILED: the run ended by itself ($rc1): $summary"
            keep_failed "$i" "$dir/round"
            break
        fi
        # One killed run in three, a second run is killed within 0..30 ms of its start, while
        # its open replays the journal the first one left (or just after).
        if [[ $ended1 == killed ]] && ((RANDOM % 3 == 0)); then
            BMC_DRIVES="W=$dir/kill" run_and_kill 30 "$wcinstall" "${run[@]}" \
                > "$dir/run2.log" 2> "$dir/run2.err"
            began2=$(grep -c ' => ' "$dir/run2.log")
            second=$((second + 1)) second_now=$ended
            cp "$dir/run2.log" "$dir/run2.err" "$dir/round/" 2>/dev/null
            mkdir -p "$dir/round/after-second"
            cp "$base".* "$dir/round/after-second/" 2>/dev/null
        fi
        pending=0
        journal_waits "$base.DIA" && pending=1 journal=$((journal + 1))
        # One round in four the pair is rebuilt with --reindex before anything opens it,
        # the journal left pending: the rebuild takes the records the data file's header
        # counts and sets the journal aside with the old pair.  Otherwise the next open
        # replays the journal.
        if ((RANDOM % 4 == 0)); then
            # The pair an earlier rebuild set aside is the sysop's to look at: it goes first,
            # as a rebuild refuses to replace it.
            rm -f "$dir/kill/WC/DATA"/ALLOLD.*
            if ! out=$(BMC_DRIVES="W=$dir/kill" "$wcinstall" --reindex 'W:\WC' 2>&1); then
                echo "kill $i: FAILED --reindex: $out"
                keep_failed "$i" "$dir/round"
                break
            fi
            if [[ -e $base.DIA ]]; then
                echo "kill $i: FAILED: --reindex left ALLFILES.DIA beside the new pair"
                keep_failed "$i" "$dir/round"
                break
            fi
            reindexed=$((reindexed + 1)) reindex_now=1
            reindexed_pending=$((reindexed_pending + pending))
        fi
        if ! out=$("$writer" recover "$base" 2>&1); then
            echo "kill $i: FAILED to recover: $out"
            keep_failed "$i" "$dir/round"
            break
        fi
        if ! out=$("$isamtool" check "$base" 2>&1); then
            echo "kill $i: FAILED check: $out"
            keep_failed "$i" "$dir/round"
            break
        fi
        # Records 1..got and their keys, exactly the reference's (every record found has all
        # its keys and no index holds more).
        if ! got=$("$writer" prefix "$base" "$ref" 2>&1); then
            echo "kill $i: FAILED: $got"
            keep_failed "$i" "$dir/round"
            break
        fi
        # Nothing committed before the runs is lost; a killed run loses at most its last unit;
        # a run that ended by itself registered all it began.
        high=$((m + began + began2))
        low=$((m + (began > began2 ? began : began2) - unit))
        ((low < m)) && low=$m
        [[ $ended1 == finished ]] && low=$((m + began)) high=$((m + began))
        ((n_said >= 0)) && low=$((m + n_said)) high=$((m + n_said))
        if ((got < low || got > high)); then
            echo "kill $i: FAILED: $got records, expected $low..$high ($began + $began2 files begun after $m)"
            keep_failed "$i" "$dir/round"
            break
        fi
        # Each record's file where the record says.
        if ! out=$(BMC_DRIVES="W=$dir/kill" "$writer" files "$base" 'W:\WC' 2>&1); then
            echo "kill $i: FAILED: $out"
            keep_failed "$i" "$dir/round"
            break
        fi
        [[ $ended1 == finished ]] && complete=$((complete + 1))
        # Rounds where the kill took back more than the file under way (a unit undone).
        [[ $ended1 == killed ]] && ((got < m + (began > began2 ? began : began2) - 1)) && undone=$((undone + 1))
        local note=""
        [[ $ended1 == pipe ]] && note+=", standard output closed ($rc1)"
        [[ $ended1 == hangup ]] && note+=", hung up twice ($rc1)"
        [[ -n $second_now ]] && note+=", a second run $second_now after $began2"
        ((pending)) && note+=", a journal pending"
        ((reindex_now)) && note+=", rebuilt with --reindex"
        echo "kill $i: $ended1 after $began files, $got of $total registered$note"
        m=$got
        # A complete installation starts again from an empty one, so that kills keep landing
        # in the middle of runs.
        if ((m == total)); then
            rm -f "$dir/kill/WC/DATA"/ALLOLD.* "$base.DIA"
            "$mkwildcat" "$dir/kill/WC" 'W:\WC' > /dev/null || exit 2
            rm -rf "$dir/kill/WC/FILES"/*/*
            m=0
        fi
    done
    local rounds=$((i - 1))
    # Last: a run without a kill completes the installation, registering each file left
    # once; it must equal the reference.
    if ((failures == 0)); then
        BMC_DRIVES="W=$dir/kill" "$wcinstall" "${args[@]}" > "$dir/run.log" 2> "$dir/run.err"
        rc=$?
        if ((rc != 0)) || ! finished_run_ok "$m" "$dir/run.log"; then
            echo "final run: FAILED ($rc): $summary"
            failures=$((failures + 1))
        elif ! got=$("$writer" prefix "$base" "$ref" 2>&1) || ((got != total)); then
            echo "final run: FAILED: $got"
            failures=$((failures + 1))
        elif ! out=$("$isamtool" check "$base" 2>&1); then
            echo "final run: FAILED check: $out"
            failures=$((failures + 1))
        elif ! diff -r "$dir/ref/WC/FILES" "$dir/kill/WC/FILES" > /dev/null; then
            echo "final run: FAILED: the area directories differ from the reference"
            failures=$((failures + 1))
        else
            echo "final run: $((total - m)) registered, $((m + skipped0)) skipped: $total of $total, the areas equal the reference"
        fi
    fi
    echo "wcinstall: $rounds of $kills rounds recovered and checked ($pipes with standard output closed, $hangups hung up twice; $((rounds - complete)) runs killed or stopped, $complete finished first; $second second runs killed as they opened; $journal with a journal left pending, $reindexed rebuilt with --reindex, $reindexed_pending of them with the journal pending; $undone kills took back more than the file under way); failures: $failures"
}

overwrite_campaign() {
    local max=${max_ms:-400}
    local wcinstall=$build/tools/wcinstall/wcinstall mkwildcat=$build/tools/mkwildcat/mkwildcat
    [[ -n $disc ]] || disc=$build/disc
    [[ -x $wcinstall && -x $mkwildcat && -f $disc/install/dir.dat ]] ||
        { echo "campaign: wcinstall, mkwildcat or the disc $disc is missing" >&2; exit 2; }
    # A: every category into area n % 5 + 1; B: one area further on.
    local assign_a="" assign_b="" n=0 code
    while IFS= read -r line; do
        code=${line:0:8}
        code=${code%% *}
        [[ -n $code ]] || continue
        assign_a+="${assign_a:+,}$code=$((n % 5 + 1))"
        assign_b+="${assign_b:+,}$code=$(((n + 1) % 5 + 1))"
        n=$((n + 1))
    done < <(tr -d '\r' < "$disc/install/dir.dat")
    local common=(--disc "$disc" --wildcat 'W:\WC')
    for d in a b kill; do "$mkwildcat" "$dir/$d/WC" 'W:\WC' > /dev/null || exit 2; done
    for d in a b kill; do
        BMC_DRIVES="W=$dir/$d" "$wcinstall" "${common[@]}" --assign "$assign_a" > "$dir/$d.log" 2>&1 ||
            { echo "campaign: the first run into $d failed: $(tail -3 "$dir/$d.log")" >&2; exit 1; }
    done
    BMC_DRIVES="W=$dir/b" "$wcinstall" "${common[@]}" --assign "$assign_b" --overwrite > "$dir/b.log" 2>&1 ||
        { echo "campaign: the reference run into B failed: $(tail -3 "$dir/b.log")" >&2; exit 1; }
    local total
    total=$(grep -c ' => ' "$dir/b.log")
    local base=$dir/kill/WC/DATA/ALLFILES ref_a=$dir/a/WC/DATA/ALLFILES ref_b=$dir/b/WC/DATA/ALLFILES
    local data=$dir/kill/WC/DATA
    local i into backup backups=0 checked_backups=0 second=0 out counts began note
    for ((i = 1; i <= kills; i++)); do
        into=a
        ((RANDOM % 2)) && into=b
        local assign=$assign_a
        [[ $into == b ]] && assign=$assign_b
        backup=()
        rm -rf "$dir/expected" "$dir/previous"
        if ((RANDOM % 3 == 0)); then
            backup=(--backup)
            backups=$((backups + 1))
            # The backup the run must take: the pair as its open will find it (a pending journal
            # put back), and the backup before it, either of which may stand after the kill.
            mkdir -p "$dir/expected" "$dir/previous"
            cp "$base".* "$dir/expected/" 2>/dev/null
            cp "$data"/ALLBACK.* "$dir/previous/" 2>/dev/null
            "$writer" recover "$dir/expected/ALLFILES" > /dev/null 2>&1
        fi
        BMC_DRIVES="W=$dir/kill" run_and_kill "$max" "$wcinstall" "${common[@]}" --assign "$assign" --overwrite \
            "${backup[@]}" > "$dir/run.log" 2> "$dir/run.err"
        began=$(grep -c ' => ' "$dir/run.log")
        rm -rf "$dir/round"
        mkdir -p "$dir/round"
        cp "$base".* "$data"/ALLBACK.* "$data"/BMCOLD.LST "$dir/run.log" "$dir/run.err" "$dir/round/" 2>/dev/null
        note=""
        if [[ $ended == killed ]] && ((RANDOM % 3 == 0)); then
            BMC_DRIVES="W=$dir/kill" run_and_kill 30 "$wcinstall" "${common[@]}" --assign "$assign" --overwrite \
                > "$dir/run2.log" 2> "$dir/run2.err"
            second=$((second + 1))
            note+=", a second run $ended"
        fi
        if [[ $ended == finished && $rc -ne 0 ]]; then
            echo "kill $i: FAILED: the run ended by itself with $rc: $(tail -2 "$dir/run.err")"
            keep_failed "$i" "$dir/round"
            break
        fi
        # A backup standing in full checks clean and is the new one or the old one.
        if [[ -f $data/ALLBACK.DAT && -f $data/ALLBACK.IX ]]; then
            if ! out=$("$isamtool" check "$data/ALLBACK" 2>&1); then
                echo "kill $i: FAILED: the backup does not check clean: $out"
                keep_failed "$i" "$dir/round"
                break
            fi
            if ((${#backup[@]})); then
                local now
                now=$(cat "$data/ALLBACK.DAT" "$data/ALLBACK.IX" | md5sum)
                if [[ $now != "$(cat "$dir/expected/ALLFILES.DAT" "$dir/expected/ALLFILES.IX" | md5sum)" &&
                      $now != "$(cat "$dir/previous/ALLBACK.DAT" "$dir/previous/ALLBACK.IX" 2>/dev/null | md5sum)" ]]; then
                    echo "kill $i: FAILED: the backup is neither the pair the run opened nor the backup before it"
                    keep_failed "$i" "$dir/round"
                    break
                fi
                checked_backups=$((checked_backups + 1))
            fi
        fi
        if ! out=$("$writer" recover "$base" 2>&1); then
            echo "kill $i: FAILED to recover: $out"
            keep_failed "$i" "$dir/round"
            break
        fi
        if ! out=$("$isamtool" check "$base" 2>&1); then
            echo "kill $i: FAILED check: $out"
            keep_failed "$i" "$dir/round"
            break
        fi
        if ! counts=$("$writer" mixed "$base" "$ref_a" "$ref_b" 2>&1); then
            echo "kill $i: FAILED: $counts"
            keep_failed "$i" "$dir/round"
            break
        fi
        if ! out=$(BMC_DRIVES="W=$dir/kill" "$writer" files "$base" 'W:\WC' 2>&1); then
            echo "kill $i: FAILED: $out"
            keep_failed "$i" "$dir/round"
            break
        fi
        ((${#backup[@]})) && note+=", with backup"
        echo "kill $i: into $into, $ended after $began files; records in A and B: $counts$note"
    done
    local rounds=$((i - 1))
    if ((failures == 0)); then
        BMC_DRIVES="W=$dir/kill" "$wcinstall" "${common[@]}" --assign "$assign_b" --overwrite > "$dir/run.log" 2> "$dir/run.err"
        rc=$?
        if ((rc != 0)); then
            echo "final run: FAILED ($rc): $(tail -2 "$dir/run.err")"
            failures=$((failures + 1))
        elif ! counts=$("$writer" mixed "$base" "$ref_a" "$ref_b" 2>&1) || [[ $counts != "0 $total" ]]; then
            echo "final run: FAILED: records in A and B: $counts"
            failures=$((failures + 1))
        else
            # Every file of the reference in its area, byte for byte; besides them only copies a
            # unit undone by a kill had put into the other assignment's areas (never
            # registered, nothing lost), and no working file.
            local extra=0 wrong=0 line
            while IFS= read -r line; do
                case $line in
                    "Only in $dir/kill/"*) extra=$((extra + 1))
                        [[ $line == *": .BMC"* ]] && wrong=$((wrong + 1)) ;;
                    *) wrong=$((wrong + 1)) ;;
                esac
            done < <(diff -rq "$dir/b/WC/FILES" "$dir/kill/WC/FILES")
            if ((wrong)); then
                echo "final run: FAILED: the area directories differ from the reference"
                diff -rq "$dir/b/WC/FILES" "$dir/kill/WC/FILES" | head -5
                failures=$((failures + 1))
            else
                echo "final run: $total of $total registered in B, every file in its area as in the reference; $extra unregistered copies left by undone units"
            fi
        fi
    fi
    echo "overwrite: $rounds of $kills rounds recovered and checked ($second second runs killed as they opened; $backups with --backup, $checked_backups backups checked); failures: $failures"
}

case $mode in
    engine) engine_campaign ;;
    wcinstall) wcinstall_campaign ;;
    overwrite) overwrite_campaign ;;
    *) echo "campaign: --mode engine, wcinstall or overwrite" >&2; exit 2 ;;
esac
rm -rf "$dir/round"
if ((failures == 0 && keep == 0)); then
    rm -rf "$dir"
else
    echo "files kept in $dir"
fi
((failures == 0))
