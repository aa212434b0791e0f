// SPDX-License-Identifier: MIT
// A real OpenID provider for the single sign-on tests, on a loopback port: one confidential
// test client, three people with a groups claim, PKCE required, RP-initiated and back-channel
// logout, and client registration (with an initial access token) for tests that learn their
// addresses only after they start. Plain HTTP, which the provider allows outside production:
// a real deployment speaks HTTPS.
//
// Options (all optional):
//   --host NAME              the issuer's host name (default localhost, another site than the
//                            servers on 127.0.0.1, as a real provider is)
//   --port N                 default 0: a free port
//   --client-id ID           default ks-demo
//   --secret-file FILE       the client secret is read from it (made when missing)
//   --registration-token-file FILE  the initial access token for /reg (made when missing)
//   --redirect-uri URI       repeatable; a loopback address matches on any port
//   --post-logout-uri URI    repeatable; likewise
//   --backchannel-uri URI    where logout tokens for the test client go
// Once listening it prints "issuer URL" on its own line.
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import querystring from 'node:querystring';
import Provider, { errors } from 'oidc-provider';

const opts = { host: 'localhost', port: 0, clientId: 'ks-demo', redirect: [], postLogout: [] };
for (let i = 2; i < process.argv.length; i++) {
  const a = process.argv[i];
  const v = () => {
    if (i + 1 >= process.argv.length) throw new Error(`${a} needs a value`);
    return process.argv[++i];
  };
  switch (a) {
    case '--host': opts.host = v(); break;
    case '--port': opts.port = Number(v()); break;
    case '--client-id': opts.clientId = v(); break;
    case '--secret-file': opts.secretFile = v(); break;
    case '--registration-token-file': opts.regTokenFile = v(); break;
    case '--redirect-uri': opts.redirect.push(v()); break;
    case '--post-logout-uri': opts.postLogout.push(v()); break;
    case '--backchannel-uri': opts.backchannel = v(); break;
    default: throw new Error(`unknown option ${a}`);
  }
}

function secretFrom(file) {
  if (file && fs.existsSync(file)) return fs.readFileSync(file, 'utf8').trim();
  const s = crypto.randomBytes(24).toString('base64url');
  if (file) fs.writeFileSync(file, s, { mode: 0o600 });
  return s;
}
const clientSecret = secretFrom(opts.secretFile);
const registrationToken = secretFrom(opts.regTokenFile);

// The people, as in the test directory server: password NAME-pw.
const people = {
  alice: { name: 'Alice Archer', email: 'alice@example.org', groups: ['staff', 'admins'] },
  bob: { name: 'Bob Baker', email: 'bob@example.org', groups: ['staff', 'auditors'] },
  carol: { name: 'Carol Clark', email: 'carol@example.org', groups: [] },
};
// sub is not the login name, so a client that keys accounts on the name is caught out.
const subOf = (login) => `sub-${crypto.createHash('sha256').update(login).digest('hex').slice(0, 16)}`;
const byId = Object.fromEntries(Object.entries(people).map(([login, p]) => [subOf(login), { login, ...p }]));

function privateJwk(type, options, kid) {
  const { privateKey } = crypto.generateKeyPairSync(type, options);
  return { ...privateKey.export({ format: 'jwk' }), kid, use: 'sig' };
}

const port = await new Promise((resolve) => {
  // The port is taken before the provider exists: the issuer carries it.
  const probe = http.createServer();
  probe.listen(opts.port, '127.0.0.1', () => {
    const p = probe.address().port;
    probe.close(() => resolve(p));
  });
});
const issuer = `http://${opts.host}:${port}`;

const staticClient = {
  client_id: opts.clientId,
  client_secret: clientSecret,
  client_name: 'ks demo',
  // Native: a loopback redirect matches on any port, so servers on port 0 can use the client.
  application_type: 'native',
  redirect_uris: opts.redirect.length ? opts.redirect : ['http://127.0.0.1/oidc/callback'],
  post_logout_redirect_uris: opts.postLogout.length ? opts.postLogout : ['http://127.0.0.1/'],
  grant_types: ['authorization_code'],
  response_types: ['code'],
  token_endpoint_auth_method: 'client_secret_basic',
  ...(opts.backchannel ? { backchannel_logout_uri: opts.backchannel, backchannel_logout_session_required: true } : {}),
};

const htmlSafe = (s) => String(s).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
const page = (title, body) => `<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>${htmlSafe(title)}</title>
<style>body{font-family:sans-serif;margin:2em auto;max-width:22em}label{display:block;margin:.6em 0 .2em}
input{width:100%;box-sizing:border-box;padding:.3em}button{margin-top:1em;padding:.4em 1em}.error{color:#a00}</style>
</head><body><h1>${htmlSafe(title)}</h1>${body}</body></html>`;

const provider = new Provider(issuer, {
  clients: [staticClient],
  jwks: { keys: [privateJwk('rsa', { modulusLength: 2048 }, 'rs1'), privateJwk('ec', { namedCurve: 'P-256' }, 'es1')] },
  cookies: { keys: [crypto.randomBytes(32).toString('hex')] },
  pkce: { required: () => true },
  scopes: ['openid', 'profile', 'email', 'groups'],
  claims: {
    profile: ['name', 'preferred_username'],
    email: ['email', 'email_verified'],
    groups: ['groups'],
  },
  // The ID token carries the claims of its scopes, as the common providers' do.
  conformIdTokenClaims: false,
  async findAccount(ctx, sub) {
    const p = byId[sub];
    if (!p) return undefined;
    return {
      accountId: sub,
      async claims() {
        return { sub, name: p.name, preferred_username: p.login, email: p.email, email_verified: true, groups: p.groups };
      },
    };
  },
  interactions: { url: (ctx, interaction) => `/interaction/${interaction.uid}` },
  features: {
    devInteractions: { enabled: false },
    registration: { enabled: true, initialAccessToken: registrationToken },
    backchannelLogout: { enabled: true },
    rpInitiatedLogout: {
      enabled: true,
      async logoutSource(ctx, form) {
        ctx.body = page('Sign out', `<p>Sign out of the test provider?</p>${form}
<button id="sign-out" type="submit" form="op.logoutForm" name="logout" value="yes">Sign out</button>
<button id="stay" type="submit" form="op.logoutForm">Stay signed in</button>`);
      },
      async postLogoutSuccessSource(ctx) {
        ctx.body = page('Signed out', '<p id="signed-out">You are signed out of the test provider.</p>');
      },
    },
  },
  ttl: { AccessToken: 600, AuthorizationCode: 60, IdToken: 600, Interaction: 600, Session: 3600, Grant: 3600 },
  async renderError(ctx, out) {
    ctx.type = 'html';
    ctx.body = page('Provider error', `<p class="error" id="error">${htmlSafe(out.error)}: ${htmlSafe(out.error_description || '')}</p>`);
  },
});
// Back-channel deliveries that fail are worth a line in the test's log.
provider.on('backchannel.error', (err, client) => console.error(`backchannel logout to ${client.clientId} failed: ${err.message}`));
provider.on('backchannel.success', (client) => console.error(`backchannel logout sent to ${client.clientId}`));

const loginForm = (uid, message = '', login = '') => page('Sign in to the test provider', `
${message ? `<p class="error" id="error">${htmlSafe(message)}</p>` : ''}
<form method="post" action="/interaction/${htmlSafe(uid)}/login" autocomplete="off">
<label for="username">User name</label><input id="username" name="username" value="${htmlSafe(login)}" autofocus>
<label for="password">Password</label><input id="password" name="password" type="password">
<button id="sign-in" type="submit">Sign in</button>
</form>`);

function readForm(req) {
  return new Promise((resolve, reject) => {
    let body = '';
    req.on('data', (d) => {
      body += d;
      if (body.length > 16384) reject(new Error('form too large'));
    });
    req.on('end', () => resolve(querystring.parse(body)));
    req.on('error', reject);
  });
}

// The consent is given for the client: tests see only the sign-in page.
async function consent(req, res, details) {
  const { prompt: { details: d }, params, session } = details;
  let grant = details.grantId ? await provider.Grant.find(details.grantId)
                              : new provider.Grant({ accountId: session.accountId, clientId: params.client_id });
  if (d.missingOIDCScope) grant.addOIDCScope(d.missingOIDCScope.join(' '));
  if (d.missingOIDCClaims) grant.addOIDCClaims(d.missingOIDCClaims);
  if (d.missingResourceScopes) {
    for (const [indicator, scopes] of Object.entries(d.missingResourceScopes)) grant.addResourceScope(indicator, scopes.join(' '));
  }
  const grantId = await grant.save();
  await provider.interactionFinished(req, res, { consent: { grantId } }, { mergeWithLastSubmission: true });
}

async function interaction(req, res) {
  const url = new URL(req.url, issuer);
  const m = url.pathname.match(/^\/interaction\/([^/]+)(\/login)?$/);
  const details = await provider.interactionDetails(req, res);
  if (!m || details.uid !== m[1]) throw new errors.SessionNotFound('interaction mismatch');
  res.setHeader('Cache-Control', 'no-store');
  if (details.prompt.name === 'consent') return consent(req, res, details);
  if (req.method === 'POST' && m[2]) {
    const form = await readForm(req);
    const login = String(form.username || '').trim().toLowerCase();
    if (!people[login] || form.password !== `${login}-pw`) {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      return res.end(loginForm(details.uid, 'Wrong user name or password.', login));
    }
    return provider.interactionFinished(req, res, { login: { accountId: subOf(login) } }, { mergeWithLastSubmission: false });
  }
  res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
  res.end(loginForm(details.uid));
}

const callback = provider.callback();
const server = http.createServer((req, res) => {
  if (req.url.startsWith('/interaction/')) {
    interaction(req, res).catch((e) => {
      if (!res.headersSent) res.writeHead(400, { 'Content-Type': 'text/html; charset=utf-8' });
      res.end(page('Provider error', `<p class="error" id="error">${htmlSafe(e.message)}</p>`));
    });
  } else {
    callback(req, res);
  }
});
server.listen(port, '127.0.0.1', () => {
  console.log(`issuer ${issuer}`);
});
for (const sig of ['SIGTERM', 'SIGINT']) process.on(sig, () => server.close(() => process.exit(0)));
