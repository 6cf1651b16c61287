-- Helpers of lumidexZR-enonces.sty: the Lua side of the statement macros.
-- The functions keep the global names that statements and preview models call directly.
lumidexZR = lumidexZR or {}

local function to_integer(text)
  local v = tonumber(text)
  if v == nil or v ~= v or v == math.huge or v == -math.huge then
    return nil
  end
  v = math.abs(v)
  return math.floor(v + 0.5)
end

-- Prints gcd(|a|, |b|) of two numbers given as texts (the results of \fpeval).
function lumidexZR.gcd(a, b)
  local x, y = to_integer(a), to_integer(b)
  if x == nil or y == nil then
    tex.error("lumidexZR: \\gcdcalc attend deux nombres entiers (reçu : " .. tostring(a) .. ", " .. tostring(b) .. ")")
    tex.sprint("0")
    return
  end
  while y ~= 0 do
    x, y = y, x % y
  end
  tex.sprint(string.format("%d", x))
end

-- ---------------------------------------------------------------- literal expressions
local macro_names = {"na", "nb", "nc", "nd", "ne", "puisxa", "puisxb", "puisxc", "puisxd", "puisxe"}

function getMacroValue(name)
  local v = token.get_macro(name)
  if v == nil then return nil end
  return (v:gsub("^%s+", ""):gsub("%s+$", ""))
end

local function simplify(e, multsym)
  local prev
  repeat
    prev = e
    e = e:gsub("%s+", "")
    e = e:gsub("%+%-", "-"):gsub("%-%-", "+"):gsub("%-%+", "-"):gsub("%+%+", "+")
    e = e:gsub("%(%+", "(")
    e = e:gsub("%+%((%-[%d%.]+)%)", "%1"):gsub("%-%(%-([%d%.]+)%)", "+%1"):gsub("^%((%-[%d%.]+)%)", "%1")
    e = e:gsub("^1%*(%a)", "%1"):gsub("([%+%-%(])1%*(%a)", "%1%2")
    e = e:gsub("%^1([^%d])", "%1"):gsub("%^1$", "")
    e = e:gsub("(%a)%^0([^%d])", "1%2"):gsub("(%a)%^0$", "1")
    e = e:gsub("^1(%a)", "%1"):gsub("([%+%-%(%*])1(%a)", "%1%2")
    e = e:gsub("%*1([^%d])", "%1"):gsub("%*1$", "")
    e = e:gsub("%(([%a%d]+)%)", "%1")
  until e == prev
  e = e:gsub("^%+", "")
  e = e:gsub("%^(%d%d+)", "^{%1}")
  e = e:gsub("%*", multsym)
  return e
end

function affSimpExpr(expr, multsym)
  local e = expr
  for _, name in ipairs(macro_names) do
    local v = getMacroValue(name)
    if v ~= nil then e = e:gsub("%f[%a]" .. name .. "%f[%A]", "(" .. v .. ")") end
  end
  if multsym == nil or multsym == "" then multsym = " " end
  tex.sprint(simplify(e, multsym))
end

-- ---------------------------------------------------------------- square roots and divisors
racine = {n = 0, carre = 1, reste = 0}

function decompose_racine(n)
  n = math.floor(tonumber(n) or 0)
  local a = 1
  local k = 2
  while k * k <= n do
    if n % (k * k) == 0 then a = k end
    k = k + 1
  end
  racine.n = n
  racine.carre = a
  racine.reste = (a > 0) and (n // (a * a)) or n
end

function afficher_carres()
  tex.sprint("\\sqrt{" .. racine.n .. "} = \\sqrt{" .. racine.carre .. "^{2} \\times " .. racine.reste .. "}")
end

function afficher_racines_separees()
  tex.sprint("\\sqrt{" .. racine.carre .. "^{2}} \\times \\sqrt{" .. racine.reste .. "}")
end

function afficher_produit_simplifie()
  if racine.reste == 1 then
    tex.sprint(tostring(racine.carre))
  elseif racine.carre == 1 then
    tex.sprint("\\sqrt{" .. racine.reste .. "}")
  else
    tex.sprint(racine.carre .. "\\sqrt{" .. racine.reste .. "}")
  end
end

function generate_divisors_table(n)
  n = math.floor(tonumber(n) or 0)
  local rows = {}
  local d = 1
  while d * d <= n do
    if n % d == 0 then rows[#rows + 1] = d .. " & " .. (n // d) .. " \\\\" end
    d = d + 1
  end
  tex.sprint("\\begin{tabular}{|c|c|}\\hline ")
  tex.sprint(table.concat(rows, " \\hline "))
  tex.sprint(" \\hline\\end{tabular}")
end

function critere_divisibilite(d, n)
  d = math.floor(tonumber(d) or 0)
  local s = tostring(math.floor(tonumber(n) or 0))
  local digits = 0
  for c in s:gmatch("%d") do digits = digits + tonumber(c) end
  local last = tonumber(s:sub(-1)) or 0
  local last2 = tonumber(s:sub(-2)) or 0
  local yes = function(b) return b and "est" or "n'est pas" end
  if d == 2 then
    tex.sprint(s .. " se termine par " .. last .. " : il " .. yes(last % 2 == 0) .. " divisible par 2.")
  elseif d == 3 or d == 9 then
    tex.sprint("La somme des chiffres de " .. s .. " vaut " .. digits .. " : " .. s .. " " ..
      yes(digits % d == 0) .. " divisible par " .. d .. ".")
  elseif d == 4 then
    tex.sprint("Le nombre form\\'e par les deux derniers chiffres de " .. s .. " est " .. last2 .. " : " .. s ..
      " " .. yes(last2 % 4 == 0) .. " divisible par 4.")
  elseif d == 5 then
    tex.sprint(s .. " se termine par " .. last .. " : il " .. yes(last == 0 or last == 5) .. " divisible par 5.")
  elseif d == 6 then
    tex.sprint(s .. " " .. yes(last % 2 == 0 and digits % 3 == 0) ..
      " divisible par 2 et par 3 : il " .. yes(last % 2 == 0 and digits % 3 == 0) .. " divisible par 6.")
  else
    tex.sprint("Aucun crit\\`ere ne fonctionne.")
  end
end
