// The browser terminal: one xterm.js terminal joined to the host by a
// WebSocket on the page's own address. To the host the page sends "d" and
// the keystrokes, or "r" and "COLS,ROWS" on connecting and at each resize;
// the host sends terminal output as binary messages (UTF-8 bytes).
// The page ends its call when it is left (pagehide, whether or not the
// browser keeps it for Back), so a caller who goes elsewhere does not hold
// his line; whenever the call is over the terminal says so and Enter calls
// again.
(function () {
  'use strict';
  const NOTICE = 'Disconnected \u2014 press Enter to call again.';
  const status = document.getElementById('status');
  const term = new Terminal({ convertEol: false, cursorBlink: true, scrollback: 2000 });
  const fit = new FitAddon.FitAddon();
  term.loadAddon(fit);
  term.open(document.getElementById('terminal'));
  fit.fit();
  window.murmTerminal = term;  // for the tests, which read the screen

  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  let ws = null;  // the call's socket; null once the call is over

  function sendSize() {
    if (ws && ws.readyState === WebSocket.OPEN) ws.send('r' + term.cols + ',' + term.rows);
  }

  // The call is over: said once on the screen and in the corner.
  function disconnected() {
    if (!ws) return;
    const old = ws;
    ws = null;
    old.onopen = old.onmessage = old.onclose = old.onerror = null;
    if (old.readyState === WebSocket.CONNECTING || old.readyState === WebSocket.OPEN) old.close(1000);
    term.write('\r\n\x1b[0m\r\n*** ' + NOTICE + ' ***\r\n');
    status.textContent = NOTICE;
  }

  function call() {
    const sock = new WebSocket(scheme + '//' + location.host + '/ws');
    sock.binaryType = 'arraybuffer';
    sock.onopen = function () {
      status.textContent = '';
      sendSize();
      term.focus();
    };
    sock.onmessage = function (ev) {
      if (ev.data instanceof ArrayBuffer) term.write(new Uint8Array(ev.data));
    };
    sock.onclose = disconnected;
    ws = sock;
    status.textContent = 'Calling\u2026';
  }

  term.onData(function (data) {
    if (ws) {
      if (ws.readyState === WebSocket.OPEN) ws.send('d' + data);
    } else if (data.indexOf('\r') >= 0) {
      term.write('\r\n');
      call();
    }
  });
  term.onResize(sendSize);
  window.addEventListener('resize', function () { fit.fit(); });
  // Leaving the page ends the call at once, also when the browser keeps the
  // page for Back: a socket kept open there would hold the caller's line.
  window.addEventListener('pagehide', disconnected);
  // Back to a kept page: its call ended when it was left; say so (again, in
  // case the screen was not drawn before the page was put away).
  window.addEventListener('pageshow', function (ev) {
    if (ev.persisted) {
      disconnected();
      status.textContent = NOTICE;
      term.focus();
    }
  });
  call();
})();
