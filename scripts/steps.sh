# Sourced by the set-up scripts: short step headings, and one clear line and a non-zero exit code
# when a step fails. ZOVT_VERBOSE=1 shows what the scripts otherwise write to logs (apt's output).
script=$(basename "$0")
step_name=
step() {
    step_name=$1
    printf '==> %s\n' "$1"
}
# fail MESSAGE: ends the script with the one line.
fail() {
    trap - ERR
    printf '%s: %s\n' "$script" "$1" >&2
    exit 1
}
# A command that fails without a message of its own ends the script with the step it was in.
set -E
trap 'status=$?; fail "${step_name:-set-up} failed (exit code $status)"' ERR
