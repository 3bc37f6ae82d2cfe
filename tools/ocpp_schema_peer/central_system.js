// An OCPP-J central system for tests and benchmarks, driven through its standard streams.
//   node central_system.js [--raw] [--tls CERT KEY] [--no-auto-pong] [--password PASSWORD]
// --password: a charge point is let in only with HTTP basic authentication, its identity as the
// user and PASSWORD as the password; others are refused with 401 and {"event":"refused",..}.
// Listens on 127.0.0.1, on a free port, and prints one JSON object per line:
//   {"event":"listening","port":N}
//   {"event":"connected","identity":..,"protocol":..,"path":..}
//   {"event":"disconnected","identity":..,"code":..}
//   {"event":"message","identity":..,"text":..}          every text received, in order
//   {"event":"binary","identity":..}                     (--raw) every binary message received
//   {"event":"ping","identity":..}                       a ping received
//   {"event":"call","identity":..,"method":..,"params":..}  a call of the charge point
//   {"event":"strictValidationFailure","identity":..,"method":..,"outbound":..,"isCall":..,"error":..}
//   {"event":"result","tag":..,"result":..} / {"event":"error","tag":..,"code":..,"message":..}
//   {"event":"noSocket","cmd":..,"identity":..}         a command for an identity without a socket
//                                                        (not yet, or no more): nothing is sent
//   {"event":"commandFailed","line":..,"message":..}    a command that could not be carried out
// and takes one JSON command per line:
//   {"cmd":"call","identity":..,"method":..,"params":{..},"tag":..,"unchecked":true}
//                                       call the charge point; "unchecked": without the peer's own
//                                       check of the call (an action or payload of another version)
//   {"cmd":"answer","method":..,"mode":"result"|"withhold"|"error","result":{..}}
//                                       how later calls of that method are answered
//   {"cmd":"release"}                   answers the withheld calls with their usual result
//   {"cmd":"releaseOnPing"}             ... when the next ping comes, before any pong
//   {"cmd":"drop","identity":..}        drops the socket at once, without a closing handshake
//   {"cmd":"send","identity":..,"text":..,"pad":N,"fragment":K}
//                                       (--raw) a text, padded with blanks to N bytes, sent as one
//                                       message, in fragments of K bytes when K is given
//   {"cmd":"sendBinary","identity":..,"text":..}      (--raw)
//   {"cmd":"sendFragments","identity":..,"parts":[..]}  (--raw) one text message in pieces
//   {"cmd":"sendBytes","identity":..,"hex":..}  (--raw) bytes written to the socket as they are,
//                                       outside any frame of the WebSocket library
// Without --raw the peer is an ocpp-rpc server in strict mode for "ocpp1.6" and "ocpp2.0.1":
// every payload in both directions is checked against the published schemas, and each check
// that fails is printed. With --raw it is a bare WebSocket server that answers nothing.
'use strict';

const fs = require('fs');
const http = require('http');
const https = require('https');
const readline = require('readline');
const { WebSocketServer } = require('ws');
const { RPCServer, createRPCError } = require('ocpp-rpc');

const args = process.argv.slice(2);
const raw = args.includes('--raw');
const autoPong = !args.includes('--no-auto-pong');
const tlsAt = args.indexOf('--tls');
const passwordAt = args.indexOf('--password');
const password = passwordAt >= 0 ? args[passwordAt + 1] : null;
const tls = tlsAt >= 0 ? { cert: fs.readFileSync(args[tlsAt + 1]), key: fs.readFileSync(args[tlsAt + 2]) } : null;

function emit(object) {
    process.stdout.write(JSON.stringify(object) + '\n');
}

const sockets = new Map();   // identity -> ws socket (both modes)
const clients = new Map();   // identity -> ocpp-rpc client
const answers = new Map();   // method -> {mode, result}
let withheld = [];           // functions that answer a withheld call
let releaseOnPing = false;

function usualResult(protocol, method) {
    const now = new Date().toISOString();
    const results = {
        BootNotification: { status: 'Accepted', currentTime: now, interval: 300 },
        Heartbeat: { currentTime: now },
        Authorize: protocol === 'ocpp2.0.1' ? { idTokenInfo: { status: 'Accepted' } }
                                            : { idTagInfo: { status: 'Accepted' } },
        StartTransaction: { transactionId: 1, idTagInfo: { status: 'Accepted' } },
        StopTransaction: {},
        StatusNotification: {},
        MeterValues: {},
        DataTransfer: { status: 'Accepted' },
    };
    return results[method] || {};
}

function release() {
    const pending = withheld;
    withheld = [];
    pending.forEach((answer) => answer());
}

// A ping that is to release the withheld calls does so before its pong, which is then sent.
function watchSocket(identity, ws) {
    sockets.set(identity, ws);
    ws.on('ping', (data) => {
        emit({ event: 'ping', identity });
        if (releaseOnPing) {
            releaseOnPing = false;
            release();
        }
        if (!autoPong) {
            // The answer goes first; the pong after it.
            setImmediate(() => ws.readyState === ws.OPEN && ws.pong(data));
        }
    });
    ws.on('message', (data, isBinary) => {
        if (isBinary)
            emit({ event: 'binary', identity });
        else
            emit({ event: 'message', identity, text: data.toString('utf8') });
    });
    ws.on('close', (code) => {
        if (sockets.get(identity) === ws) {
            sockets.delete(identity);
            clients.delete(identity);
        }
        emit({ event: 'disconnected', identity, code });
    });
}

function identityOf(url) {
    const parts = new URL('http://localhost' + url).pathname.split('/');
    return decodeURIComponent(parts.pop());
}

const server = tls ? https.createServer(tls) : http.createServer();
const wssOptions = { autoPong, maxPayload: 4 * 1024 * 1024 };

if (raw) {
    const wss = new WebSocketServer({
        ...wssOptions,
        noServer: true,
        handleProtocols: (protocols) => protocols.values().next().value || false,
    });
    server.on('upgrade', (request, socket, head) => {
        wss.handleUpgrade(request, socket, head, (ws) => {
            const identity = identityOf(request.url);
            emit({ event: 'connected', identity, protocol: ws.protocol, path: request.url });
            watchSocket(identity, ws);
        });
    });
} else {
    const rpc = new RPCServer({
        protocols: ['ocpp1.6', 'ocpp2.0.1'],
        strictMode: true,
        pingIntervalMs: 0,
        callTimeoutMs: 60000,
        wssOptions,
    });
    server.on('upgrade', rpc.handleUpgrade);
    if (password !== null) {
        rpc.auth((accept, reject, handshake) => {
            if (handshake.password && handshake.password.toString('utf8') === password) {
                accept();
            } else {
                emit({ event: 'refused', identity: handshake.identity });
                reject(401, 'Unauthorized');
            }
        });
    }
    rpc.on('client', (client) => {
        const identity = client.identity;
        clients.set(identity, client);
        emit({ event: 'connected', identity, protocol: client.protocol, path: client.handshake.request.url });
        watchSocket(identity, client._ws);
        client.on('strictValidationFailure', ({ method, outbound, isCall, error }) => {
            emit({ event: 'strictValidationFailure', identity, method, outbound, isCall, error: String(error.message) });
        });
        client.handle(({ method, params }) => {
            emit({ event: 'call', identity, method, params });
            const answer = answers.get(method) || { mode: 'result' };
            const result = answer.result || usualResult(client.protocol, method);
            if (answer.mode === 'error')
                throw createRPCError('GenericError', 'refused by the test');
            if (answer.mode === 'withhold')
                return new Promise((resolve) => withheld.push(() => resolve(result)));
            return result;
        });
    });
}

const commands = {
    call({ identity, method, params, tag, unchecked }) {
        const client = clients.get(identity);
        if (!client) {
            emit({ event: 'error', tag, code: 'NoClient', message: `no charge point ${identity}` });
            return;
        }
        let result;
        if (unchecked) {
            // The client checks its own calls as the call starts, before its first wait.
            const strict = client._strictProtocols;
            client._strictProtocols = [];
            result = client._call(method, params);
            client._strictProtocols = strict;
        } else {
            result = client.call(method, params);
        }
        result.then(
            (result) => emit({ event: 'result', tag, result }),
            (error) => emit({ event: 'error', tag, code: error.rpcErrorCode || '', message: String(error.message) }));
    },
    answer({ method, mode, result }) {
        answers.set(method, { mode, result });
    },
    release,
    releaseOnPing() {
        releaseOnPing = true;
    },
    drop: onSocket((ws) => ws.terminate()),
    send: onSocket((ws, { text, pad, fragment }) => {
        const whole = pad ? text.padEnd(pad, ' ') : text;
        if (!fragment) {
            ws.send(whole);
            return;
        }
        for (let at = 0; at < whole.length; at += fragment)
            ws.send(whole.slice(at, at + fragment), { binary: false, fin: at + fragment >= whole.length });
    }),
    sendBinary: onSocket((ws, { text }) => ws.send(Buffer.from(text, 'utf8'), { binary: true })),
    sendBytes: onSocket((ws, { hex }) => ws._socket.write(Buffer.from(hex, 'hex'))),
    sendFragments: onSocket((ws, { parts }) => {
        parts.forEach((part, i) => ws.send(part, { binary: false, fin: i === parts.length - 1 }));
    }),
};

// A command that acts on the socket of its identity; without one (not yet open, or gone) it is
// reported, and the peer carries on.
function onSocket(act) {
    return (command) => {
        const ws = sockets.get(command.identity);
        if (!ws) {
            emit({ event: 'noSocket', cmd: command.cmd, identity: command.identity });
            return;
        }
        act(ws, command);
    };
}

// A command that fails is reported, never the end of the peer: the test waits for its events.
readline.createInterface({ input: process.stdin }).on('line', (line) => {
    if (!line.trim())
        return;
    try {
        const command = JSON.parse(line);
        if (!Object.prototype.hasOwnProperty.call(commands, command.cmd))
            throw new Error(`no command ${command.cmd}`);
        commands[command.cmd](command);
    } catch (error) {
        emit({ event: 'commandFailed', line, message: String(error.message) });
    }
});
process.stdin.on('end', () => process.exit(0));

server.listen(0, '127.0.0.1', () => emit({ event: 'listening', port: server.address().port }));
