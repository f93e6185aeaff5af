# The settings file of a lark instance for the benchmarks (sourced by
# bench/*/*.sh): lark_ini FOLDER PORT [LOG_KEY=VALUE]... writes
# FOLDER/HTTPSERV.INI with the loopback address, the port, room for many
# connections, the instance's own folders and the [Log] keys given.
lark_ini() {
  local folder="$1" port="$2"
  shift 2
  {
    printf '[Network]\nAddress=127.0.0.1\nPort=%s\nMaxSockets=255\nBacklog=511\n' "$port"
    printf '[Directories]\nHomeDir=%s/htdocs/\nTempDir=%s/temp/\nMapsDir=%s/maps/\nLogsDir=%s/logs/\n' \
      "$folder" "$folder" "$folder" "$folder"
    printf '[Log]\n'
    printf '%s\n' "$@"
  } > "$folder/HTTPSERV.INI"
}
