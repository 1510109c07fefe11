# The guest side of a machine scenario, sourced before /scenario.sh: results go to the host as
# "TKSVM key=value" lines on the serial console.
export TKS=/var/lib/ticksmith
mkdir -p "$TKS"

report() {  # report KEY VALUE...
  report_key=$1
  shift
  echo "TKSVM $report_key=$*"
}

# run_reported KEY COMMAND...: runs the command, reports KEY.status, KEY.time (busybox time -p:
# "real S user S sys S") and each line of its output as KEY.out (in order).
run_reported() {
  rr_key=$1
  shift
  rr_status=0
  time -p -o /tmp/run_reported.time "$@" >/tmp/run_reported.out 2>&1 </dev/null || rr_status=$?
  report "$rr_key.status" "$rr_status"
  report "$rr_key.time" $(grep -E '^(real|user|sys) ' /tmp/run_reported.time)
  while IFS= read -r rr_line; do
    report "$rr_key.out" "$rr_line"
  done </tmp/run_reported.out
  return 0
}

# report_file KEY FILE: the file's bytes in hex (none when it is missing).
report_file() {
  if [ -f "$2" ]; then
    report "$1" "$(od -An -v -tx1 "$2" | tr -d ' \n')"
  else
    report "$1" none
  fi
}
