#!/usr/bin/env python3
"""Loopback HTTP server of the pages the real-browser tests open.

  test_pages.py PORT_FILE     binds 127.0.0.1 on a free port, writes the port to PORT_FILE

Pages (all parameters optional, UTF-8, HTML-escaped):
  /page?title=T                      a page with that title
  /page?title=T&replace=/p?x         ...that rewrites its own address with history.replaceState
  /opener?title=T&popup=URL&width=W&height=H&left=X&top=Y&count=N
                                     a page that opens N pop-ups of URL at load (window.open)
  /busy?title=T                      a page that animates for ever (a busy accessibility tree)
Any other path answers 404.
"""
import html
import http.server
import json
import sys
import urllib.parse


def page(title, script="", body=""):
    return (
        "<!DOCTYPE html><html><head><meta charset='utf-8'><title>%s</title></head>"
        "<body><h1>%s</h1>%s<script>%s</script></body></html>"
        % (html.escape(title), html.escape(title), body, script)
    )


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        q = {k: v[-1] for k, v in urllib.parse.parse_qs(url.query, keep_blank_values=True).items()}
        title = q.get("title", "Test page")
        if url.path == "/page":
            script = ""
            if "replace" in q:
                script = "window.addEventListener('load',function(){history.replaceState(null,'',%s);});" % json.dumps(
                    q["replace"])
            text = page(title, script)
        elif url.path == "/opener":
            features = ",".join(
                "%s=%d" % (k, int(q[k])) for k in ("width", "height", "left", "top") if q.get(k, "").lstrip("-").isdigit())
            count = int(q["count"]) if q.get("count", "").isdigit() else 1
            script = "for(var i=0;i<%d;i++){window.open(%s,'popup'+i,%s);}" % (
                count, json.dumps(q.get("popup", "/page?title=Pop-up")), json.dumps(features))
            text = page(title, script)
        elif url.path == "/busy":
            script = ("var n=0;setInterval(function(){document.getElementById('n').textContent=String(++n);},16);")
            text = page(title, script, "<p id='n'>0</p>")
        else:
            self.send_error(404)
            return
        data = text.encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    with open(sys.argv[1] + ".part", "w") as f:
        f.write(str(server.server_address[1]))
    import os
    os.replace(sys.argv[1] + ".part", sys.argv[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
