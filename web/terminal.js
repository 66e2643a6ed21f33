// The caller's terminal: the castle's 80x25 screen, sized to the window,
// with the keys a terminal sends going to the door over a WebSocket.
(function () {
  'use strict';
  const columns = 80;
  const rows = 25;
  // The PC's sixteen text colours, as the castle's screens were drawn for.
  const palette = {
    background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa',
    black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
    blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
    brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55', brightYellow: '#ffff55',
    brightBlue: '#5555ff', brightMagenta: '#ff55ff', brightCyan: '#55ffff', brightWhite: '#ffffff',
  };
  const state = document.getElementById('state');
  const term = new Terminal({
    cols: columns,
    rows: rows,
    scrollback: 0,
    fontFamily: '"DejaVu Sans Mono", "Liberation Mono", monospace',
    fontSize: 16,
    lineHeight: 1.0,
    customGlyphs: true, // box lines and blocks drawn to fill their cells
    theme: palette,
  });
  term.open(document.getElementById('screen'));

  // The largest font whose 80x25 cells fit the window.
  function fit() {
    const screen = term.element.querySelector('.xterm-screen');
    if (!screen || !screen.offsetWidth || !screen.offsetHeight) return;
    const scale = Math.min(window.innerWidth / screen.offsetWidth, window.innerHeight / screen.offsetHeight);
    const size = Math.max(6, Math.floor(term.options.fontSize * scale));
    if (size !== term.options.fontSize) term.options.fontSize = size;
  }
  function fitTwice() { fit(); requestAnimationFrame(fit); }
  window.addEventListener('resize', fitTwice);
  if (document.fonts && document.fonts.ready) document.fonts.ready.then(fitTwice);
  fitTwice();

  const url = new URL('door', window.location.href);
  url.protocol = window.location.protocol === 'https:' ? 'wss:' : 'ws:';
  const socket = new WebSocket(url);
  socket.binaryType = 'arraybuffer';
  const encoder = new TextEncoder();
  socket.onmessage = (event) => {
    term.write(typeof event.data === 'string' ? event.data : new Uint8Array(event.data));
  };
  socket.onclose = () => { state.textContent = 'Connection closed'; };
  term.onData((keys) => {
    if (socket.readyState === WebSocket.OPEN) socket.send(encoder.encode(keys));
  });
  term.focus();

  // For the tests and for whoever looks: the screen's rows as text.
  window.castleScreenText = function () {
    const buffer = term.buffer.active;
    const lines = [];
    for (let y = 0; y < term.rows; ++y) {
      const line = buffer.getLine(buffer.viewportY + y);
      lines.push(line ? line.translateToString(true) : '');
    }
    return lines.join('\n');
  };
  window.castleConnected = function () { return socket.readyState === WebSocket.OPEN; };
})();
