// The web caller's terminal: an 80 x 25 screen of code page 437 in the PC's sixteen colours,
// on the door's WebSocket. The door sends code page 437 bytes: 0x00-0x7F act as they are
// (controls stay controls, escape sequences are ASCII) and 0x80-0xFF show as their glyphs.
// Keys go back as the bytes a caller's terminal sends (Backspace as DEL, the arrows as
// ESC [ A ...); a character the PC has above 0x7F goes as its code.
(function () {
  'use strict';

  // The glyphs of 0x80-0xFF.
  var HIGH = [
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
  ];
  var TO_CHAR = new Array(256);
  var FROM_CHAR = {};
  for (var code = 0; code < 256; code++) {
    TO_CHAR[code] = String.fromCharCode(code < 0x80 ? code : HIGH[code - 0x80]);
    if (code >= 0x80) FROM_CHAR[TO_CHAR[code]] = code;
  }

  // The PC's text colours, in the order of the ANSI colour numbers.
  var THEME = {
    foreground: '#aaaaaa', background: '#000000', cursor: '#aaaaaa',
    black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
    blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
    brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55',
    brightYellow: '#ffff55', brightBlue: '#5555ff', brightMagenta: '#ff55ff',
    brightCyan: '#55ffff', brightWhite: '#ffffff'
  };

  // The terminal keeps blinking text's attribute but draws it steady: cells whose attribute
  // has the blink flag get a class that the style sheet blinks, as the PC does.
  var BLINK_FLAG = 4;
  var rows = window.Terminal_require('renderer/dom/DomRendererRowFactory').DomRendererRowFactory;
  var createRow = rows.prototype.createRow;
  rows.prototype.createRow = function (lineData, isCursorRow, cursorStyle, cursorX, cellWidth, cols) {
    var fragment = createRow.apply(this, arguments);
    var span = fragment.firstChild;
    for (var x = 0; x < lineData.length && span; x++) {
      var cell = lineData.get(x);
      if (cell[2] === 0) continue;  // the second half of a wide character
      if ((cell[0] >> 18) & BLINK_FLAG) span.classList.add('zelquin-blink');
      span = span.nextSibling;
    }
    return fragment;
  };

  var status = document.getElementById('status');
  var again = document.getElementById('again');
  var term = new window.Terminal({
    cols: 80, rows: 25, scrollback: 0, rendererType: 'dom', theme: THEME,
    fontFamily: '"DejaVu Sans Mono", "Liberation Mono", "Courier New", monospace',
    fontSize: 16, lineHeight: 1, cursorBlink: true, bellStyle: 'none'
  });
  term.open(document.getElementById('terminal'));

  var socket = null;

  function say(text) { status.textContent = text; }

  function call() {
    term.reset();
    again.hidden = true;
    say('Calling\u2026');
    var url = (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + location.pathname;
    socket = new WebSocket(url, ['binary']);
    socket.binaryType = 'arraybuffer';
    socket.onopen = function () { say('Connected.'); term.focus(); };
    socket.onmessage = function (event) {
      var bytes = new Uint8Array(event.data);
      var text = '';
      for (var i = 0; i < bytes.length; i++) text += TO_CHAR[bytes[i]];
      term.write(text);
    };
    socket.onclose = function () {
      socket = null;
      say('The call has ended.');
      again.hidden = false;
      again.focus();
    };
  }

  term.on('data', function (data) {
    if (!socket || socket.readyState !== WebSocket.OPEN) return;
    var bytes = [];
    for (var i = 0; i < data.length; i++) {
      var c = data.charCodeAt(i);
      bytes.push(c < 0x80 ? c : (FROM_CHAR[data[i]] !== undefined ? FROM_CHAR[data[i]] : 0x3F));
    }
    socket.send(new Uint8Array(bytes));
  });
  again.addEventListener('click', call);
  call();
})();
