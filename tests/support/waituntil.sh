# Sourced by the test scripts. wait_until LIMIT COMMAND...: polls COMMAND until it succeeds and
# returns 0; returns 1 once LIMIT seconds have passed, or at once when COMMAND answers 2 (the thing
# waited for cannot come any more, e.g. the process died).
wait_until() {
  local deadline=$((SECONDS + $1)) status
  shift
  while true; do
    status=0
    "$@" || status=$?
    [ $status -eq 0 ] && return 0
    [ $status -eq 2 ] && return 1
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}
