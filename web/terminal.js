// The browser terminal: one xterm.js terminal joined to the host by a
// WebSocket on the page's own address. To the host the page sends "d" and
// the keystrokes, or "r" and "COLS,ROWS" on load and at each resize; the
// host sends terminal output as binary messages (UTF-8 bytes).
(function () {
  'use strict';
  const status = document.getElementById('status');
  const term = new Terminal({ convertEol: false, cursorBlink: true, scrollback: 2000 });
  const fit = new FitAddon.FitAddon();
  term.loadAddon(fit);
  term.open(document.getElementById('terminal'));
  fit.fit();
  window.murmTerminal = term;  // for the tests, which read the screen

  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  const ws = new WebSocket(scheme + '//' + location.host + '/ws');
  ws.binaryType = 'arraybuffer';

  function sendSize() {
    if (ws.readyState === WebSocket.OPEN) ws.send('r' + term.cols + ',' + term.rows);
  }
  ws.onopen = function () {
    status.textContent = '';
    sendSize();
    term.focus();
  };
  ws.onmessage = function (ev) {
    if (ev.data instanceof ArrayBuffer) term.write(new Uint8Array(ev.data));
  };
  ws.onclose = function () {
    status.textContent = 'Disconnected. Reload the page to call again.';
    term.options.disableStdin = true;
  };
  term.onData(function (data) {
    if (ws.readyState === WebSocket.OPEN) ws.send('d' + data);
  });
  term.onResize(sendSize);
  window.addEventListener('resize', function () { fit.fit(); });
})();
