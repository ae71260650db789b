# Shared by the benchmark scripts (sourced): a throw-away CA with one server
# certificate for the real host names, and a local nginx serving a folder
# under those names. Expects WORK (a scratch folder) and HOSTS (an array).
#
#   bench_pki                         -> $CA, $WORK/pki/server.{pem,key}
#   bench_nginx <root> [extra server blocks]  -> $PORT, $NGINX_PID
#   bench_stop_nginx
#   connect_to <port>                 -> QUENDARI_CONNECT_TO text
#   curl_connect_to <port>            -> curl --connect-to arguments, one a line

bench_pki() {
  mkdir -p "$WORK/pki"
  (
    cd "$WORK/pki"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem \
      -subj /CN=quendari-bench-ca -days 2 -addext basicConstraints=critical,CA:TRUE \
      -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr \
      -subj /CN=quendari-bench 2>/dev/null
    san=$(printf 'DNS:%s,' "${HOSTS[@]}")
    printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "${san%,}" >ext.cnf
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 \
      -extfile ext.cnf 2>/dev/null
  )
  CA="$WORK/pki/ca.pem"
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# One HTTPS server (HTTP/2) on $PORT serving <root>; mirror layouts
# (/assets/, /maven/, /libraries/) alias the same folder. Further server blocks may follow.
bench_nginx() {
  local root=$1 extra=${2:-}
  PORT=$(free_port)
  mkdir -p "$WORK/nginx"
  cat >"$WORK/nginx/nginx.conf" <<CONF
user root;
worker_processes 4;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log warn;
events { worker_connections 8192; }
http {
  access_log off;
  default_type application/octet-stream;
  sendfile on;
  tcp_nopush on;
  tcp_nodelay on;
  keepalive_requests 1000000;
  keepalive_timeout 75s;
  client_body_temp_path $WORK/nginx/body;
  ssl_certificate $WORK/pki/server.pem;
  ssl_certificate_key $WORK/pki/server.key;
  ssl_protocols TLSv1.2 TLSv1.3;
  ssl_session_cache shared:bench:10m;
  server {
    listen 127.0.0.1:$PORT ssl http2;
    root $root;
    location /assets/ { alias $root/; }
    location /maven/ { alias $root/; }
    location /libraries/ { alias $root/; }
  }
$extra
}
CONF
  nginx -e "$WORK/nginx/error.log" -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf"
  for _ in $(seq 100); do [ -s "$WORK/nginx/nginx.pid" ] && break; sleep 0.05; done
  NGINX_PID=$(cat "$WORK/nginx/nginx.pid")
}

bench_stop_nginx() {
  if [ -n "${NGINX_PID:-}" ]; then kill -QUIT "$NGINX_PID" 2>/dev/null || true; fi
}

connect_to() {
  local out="" h
  for h in "${HOSTS[@]}"; do out+="$h:443:127.0.0.1:$1,"; done
  echo "${out%,}"
}

curl_connect_to() {
  local h
  for h in "${HOSTS[@]}"; do printf -- '--connect-to\n%s:443:127.0.0.1:%s\n' "$h" "$1"; done
}
