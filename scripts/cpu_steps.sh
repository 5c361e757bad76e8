# Sourced by .ci/run and scripts/build-cost.sh: `step NAME COMMAND...` runs
# COMMAND and records the CPU time (user + system) of the processes it
# waited for; the table of steps goes to stderr when the script exits.
kvt_steps=()
kvt_steps_file=$(mktemp)
# Seconds of CPU used so far by this shell's finished children (`times` runs
# in this shell, not in a command substitution, whose children are its own).
kvt_children_cpu() {
  awk 'NR == 2 { s = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); s += p[1] * 60 + p[2] }
                 print s }' "$kvt_steps_file"
}
step() {
  local name=$1 before after rc=0
  shift
  times > "$kvt_steps_file"
  before=$(kvt_children_cpu)
  "$@" || rc=$?
  times > "$kvt_steps_file"
  after=$(kvt_children_cpu)
  kvt_steps+=("$(awk -v n="$name" -v a="$before" -v b="$after" \
    'BEGIN { printf "%-24s %8.0f %7.1f", n, b - a, (b - a) / 60 }')")
  return $rc
}
kvt_print_steps() {
  rm -f "$kvt_steps_file"
  [ ${#kvt_steps[@]} -gt 0 ] || return 0
  {
    echo
    printf '%-24s %8s %7s\n' "CPU time per step" "CPU-s" "CPU-min"
    printf '%s\n' "${kvt_steps[@]}"
    printf '%s\n' "${kvt_steps[@]}" | awk '{ t += $(NF-1) }
      END { printf "%-24s %8.0f %7.1f\n", "total", t, t / 60 }'
  } >&2
}
trap kvt_print_steps EXIT
