#!/usr/bin/env python3
"""Loopback HTTP server of the pages the real-browser tests open.

  test_pages.py PORT_FILE     binds 127.0.0.1 on a free port, writes the port to PORT_FILE

Pages (all parameters optional, UTF-8, HTML-escaped; a page is found under any folder too:
/login/page is /page, /checkout/clickopener is /clickopener):
  /page?title=T                      a page with that title
  /page?title=T&replace=/p?x         ...that rewrites its own address with history.replaceState
  /opener?title=T&popup=URL&width=W&height=H&left=X&top=Y&count=N&distinct=1
                                     a page that opens N pop-ups of URL at load (window.open);
                                     distinct: the i-th one's address gets &i=i
  /busy?title=T                      a page that animates for ever (a busy accessibility tree)
  /tabopener?title=T&open=URL        a page that opens URL at load without window features (the
                                     browser makes it a tab: a pop-under)
  /blanklink?title=T&href=URL        a page whose target=_blank link to URL is clicked at load
  /clickopener?title=T&popup=URL&width=W&height=H
                                     a page that is one big button; a click opens a pop-up of URL
  /timedopener?title=T&popup=URL&width=W&height=H&name=N
                                     opens a pop-up of URL at load (a tab without width and
                                     height) and records under N how many ms it lived until it
                                     was closed (window.closed, polled every 2 ms)
  /records?name=N                    the lifetimes recorded under N, one a line
  /visibility?title=T&name=N         a page that records its visibilityState under N at load
                                     and at every change ("visible", "hidden")
  /bigtitle?kb=K                     a page whose script sets a title of K KiB (1024 by default)
  /requests?path=P                   how many requests for path P (with its query) came so far
Any other path answers 404.
"""
import html
import http.server
import json
import sys
import threading
import urllib.parse


def page(title, script="", body=""):
    return (
        "<!DOCTYPE html><html><head><meta charset='utf-8'><title>%s</title></head>"
        "<body><h1>%s</h1>%s<script>%s</script></body></html>"
        % (html.escape(title), html.escape(title), body, script)
    )


# Requests by path with query, for tests that ask whether a page was ever loaded.
COUNTS = {}
COUNTS_LOCK = threading.Lock()
RECORDS = {}


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path != "/requests":
            with COUNTS_LOCK:
                COUNTS[self.path] = COUNTS.get(self.path, 0) + 1
        q = {k: v[-1] for k, v in urllib.parse.parse_qs(url.query, keep_blank_values=True).items()}
        title = q.get("title", "Test page")
        name = "/" + url.path.rsplit("/", 1)[-1]
        if name == "/page":
            script = ""
            if "replace" in q:
                script = "window.addEventListener('load',function(){history.replaceState(null,'',%s);});" % json.dumps(
                    q["replace"])
            text = page(title, script)
        elif name == "/opener":
            features = ",".join(
                "%s=%d" % (k, int(q[k])) for k in ("width", "height", "left", "top") if q.get(k, "").lstrip("-").isdigit())
            count = int(q["count"]) if q.get("count", "").isdigit() else 1
            # distinct=1: each pop-up's address ends in &i=N, so no two are the same page.
            suffix = "+'&i='+i" if q.get("distinct") else ""
            script = "for(var i=0;i<%d;i++){window.open(%s%s,'popup'+i,%s);}" % (
                count, json.dumps(q.get("popup", "/page?title=Pop-up")), suffix, json.dumps(features))
            text = page(title, script)
        elif name == "/tabopener":
            text = page(title, "window.open(%s);" % json.dumps(q.get("open", "/page?title=Pop-under")))
        elif name == "/blanklink":
            body = "<a id='l' target='_blank' href='%s'>link</a>" % html.escape(q.get("href", "/page"), quote=True)
            text = page(title, "document.getElementById('l').click();", body)
        elif name == "/clickopener":
            features = ",".join("%s=%d" % (k, int(q[k])) for k in ("width", "height") if q.get(k, "").isdigit())
            body = ("<button id='b' style='position:fixed;left:0;top:0;width:100%;height:100%'>Sign in</button>")
            script = "document.getElementById('b').onclick=function(){window.open(%s,'signin',%s);};" % (
                json.dumps(q.get("popup", "/page?title=Sign%20in")), json.dumps(features))
            text = page(title, script, body)
        elif name == "/timedopener":
            features = ",".join("%s=%d" % (k, int(q[k])) for k in ("width", "height") if q.get(k, "").isdigit())
            # A background tab's timers are slowed to one a second: the opener, shown again when
            # its pop-up tab goes, also looks at once.
            script = ("var t0=performance.now(),w=window.open(%s,'_blank',%s),done=false;"
                      "function check(){if(!done&&(!w||w.closed)){done=true;clearInterval(h);"
                      "fetch('/record?name='+encodeURIComponent(%s)+'&ms='+(w?Math.round(performance.now()-t0):-1));}}"
                      "var h=setInterval(check,2);document.addEventListener('visibilitychange',check);") % (
                json.dumps(q.get("popup", "/page?title=Pop-up")), json.dumps(features), json.dumps(q.get("name", "")))
            text = page(title, script)
        elif name == "/visibility":
            script = ("function say(){fetch('/record?name='+encodeURIComponent(%s)+'&ms='+document.visibilityState);}"
                      "say();document.addEventListener('visibilitychange',say);") % json.dumps(q.get("name", ""))
            text = page(title, script)
        elif url.path == "/record":
            with COUNTS_LOCK:
                RECORDS.setdefault(q.get("name", ""), []).append(q.get("ms", ""))
            text = "ok"
        elif url.path == "/records":
            with COUNTS_LOCK:
                text = "".join(v + "\n" for v in RECORDS.get(q.get("name", ""), []))
        elif name == "/bigtitle":
            kb = int(q["kb"]) if q.get("kb", "").isdigit() else 1024
            text = page("Big", "document.title='\u00e9'+'x'.repeat(%d*1024)+' end';" % kb)
        elif url.path == "/requests":
            with COUNTS_LOCK:
                n = COUNTS.get(q.get("path", ""), 0)
            text = str(n)
        elif name == "/busy":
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
