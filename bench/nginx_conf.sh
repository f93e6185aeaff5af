# nginx for the benchmarks (sourced by bench/*/*.sh): nginx_conf FOLDER PORT
# DOCS writes FOLDER/nginx.conf (and its logs/ and tmp/) for one worker in
# the foreground on 127.0.0.1:PORT serving DOCS, its access log on,
# "Connection: close" on every reply; run it with
#   /usr/sbin/nginx -c FOLDER/nginx.conf -p FOLDER
nginx_conf() {
  local dir="$1" port="$2" docs="$3" user=""
  mkdir -p "$dir/logs" "$dir/tmp"
  [ "$(id -u)" -eq 0 ] && user="user root;"
  cat > "$dir/nginx.conf" <<CONF
$user
worker_processes 1;
daemon off;
pid $dir/nginx.pid;
error_log $dir/logs/error.log;
events { worker_connections 4096; }
http {
  types { text/plain txt; text/html html htm; }
  access_log $dir/logs/access.log combined;
  client_body_temp_path $dir/tmp/body;
  proxy_temp_path $dir/tmp/proxy;
  fastcgi_temp_path $dir/tmp/fastcgi;
  uwsgi_temp_path $dir/tmp/uwsgi;
  scgi_temp_path $dir/tmp/scgi;
  keepalive_timeout 0;
  server {
    listen 127.0.0.1:$port;
    root $docs;
  }
}
CONF
}
